#pragma once

#include <QString>

// Exit code that CTest reports as "skipped".
constexpr int TEST_SKIP_CODE = 77;

// True when the process may create network namespaces (root with ip(8) at hand).
bool CanUseNetns(QString* AsWhyNot = nullptr);

// Folder of the source tree and of the build, for fixtures and built programs.
QString SourceDir();
QString BuildDir();
