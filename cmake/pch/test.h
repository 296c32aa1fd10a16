// Precompiled for test programs (with widgets where the target has them).
#include "core.h"
#include <QTemporaryDir>
#include <QtTest>
#ifdef QT_WIDGETS_LIB
#include "gui.h"
#endif
