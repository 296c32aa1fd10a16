# The demo modules are the module simulator, run by the programs from modsim/ beside them: copied
# there in the build folder (a change re-runs the configuration) and installed there.
set(DEMO_SIM_FILES modsim.py simmodule.py demo.py fwup_module.py)
foreach(_f ${DEMO_SIM_FILES})
  configure_file(${CMAKE_SOURCE_DIR}/tools/modsim/${_f} ${CMAKE_BINARY_DIR}/modsim/${_f} COPYONLY)
  list(APPEND DEMO_SIM_INSTALL ${CMAKE_SOURCE_DIR}/tools/modsim/${_f})
endforeach()
