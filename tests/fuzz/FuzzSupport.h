#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>

#include <cstddef>
#include <cstdint>

// libFuzzer entry points of every target; one QCoreApplication per process for the targets
// whose code posts events or reads settings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize);

inline QCoreApplication* FuzzApp() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

inline QByteArray FuzzBytes(const uint8_t* AData, size_t ASize) {
    return QByteArray(reinterpret_cast<const char*>(AData), qsizetype(ASize));
}

// The input cut at ASep into pieces: several datagrams or lines from one input.
inline QList<QByteArray> FuzzPieces(const uint8_t* AData, size_t ASize, char ASep) {
    return FuzzBytes(AData, ASize).split(ASep);
}

// A finding: abort so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            __builtin_trap();                                                                                \
    } while (0)
