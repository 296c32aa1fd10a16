#pragma once

#include <QString>

// Exit code that CTest reports as "skipped".
constexpr int TEST_SKIP_CODE = 77;

// True when the process may create network namespaces (root with ip(8) at hand).
bool CanUseNetns(QString* AsWhyNot = nullptr);

// Moves the process into a network namespace of its own with loopback up (root only): a
// search there broadcasts nowhere. False when it cannot.
bool EnterPrivateNetwork();

// Folder of the source tree and of the build, for fixtures and built programs.
QString SourceDir();
QString BuildDir();
