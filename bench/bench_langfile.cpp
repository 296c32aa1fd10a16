// Reading and writing "Language.ini": a file as the program writes it, one of 10 MB in the
// UTF-16 and ANSI forms, and 10 MB of garbage. Prints milliseconds per operation.
#include "i18n/LangFile.h"
#include "i18n/LanguageRes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>

namespace {
// Builds file data with one language whose texts hold every resource string plus AiExtraKeys
// generated keys. Each generated text contains a literal backslash-n sequence, not a line break.
// The Custom section gets every string's English text.
TLangFileData Make(int AiExtraKeys) {
    TLangFileData d;
    TLanguage zh{2052, {}};
    for (const TResString* r : AllResStrings())
        zh.Texts.Set(QLatin1String(r->key), DefaultChineseText(*r));
    for (int i = 0; i < AiExtraKeys; ++i)
        zh.Texts.Set(QStringLiteral("cxGrid_Cmd_CMD%1-param").arg(i),
                     QStringLiteral("参数说明 %1 \\n 第二行").arg(i));
    d.Languages << zh;
    for (const TResString* r : AllResStrings())
        d.Custom.Set(QLatin1String(r->key), QString::fromUtf8(r->english));
    return d;
}

// Times a single call, not repeated runs, and prints AFn's integer result as the warning count.
template <typename F> void Time(const char* AsWhat, qsizetype AiBytes, F&& AFn) {
    QElapsedTimer t;
    t.start();
    int warnings = AFn();
    std::printf("%-40s %9lld bytes %8.1f ms  %d warnings\n", AsWhat, (long long)AiBytes,
                t.nsecsElapsed() / 1e6, warnings);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const TLangFileData small = Make(0);
    // Make(100000) adds 100,000 generated keys on top of the resource strings.
    const TLangFileData big = Make(100000);
    const QByteArray smallUtf16 = WriteLangFile(small);
    const QByteArray bigUtf16 = WriteLangFile(big);
    const QByteArray bigAnsi = WriteLangFileAnsi(big);
    // 10 MiB of random bytes, so the reader is timed on input that has no valid structure.
    QByteArray garbage(10 * 1024 * 1024, Qt::Uninitialized);
    for (char& c : garbage)
        c = char(QRandomGenerator::global()->bounded(256));
    auto read = [](const QByteArray& ABytes) {
        return int(ReadLangFile(ABytes, QStringLiteral("x")).Warnings.size());
    };
    Time("read default-size file (UTF-16)", smallUtf16.size(), [&] { return read(smallUtf16); });
    Time("read large file (UTF-16)", bigUtf16.size(), [&] { return read(bigUtf16); });
    Time("read large file (ANSI, code page 936)", bigAnsi.size(), [&] { return read(bigAnsi); });
    Time("read 10 MB of random bytes", garbage.size(), [&] { return read(garbage); });
    // Returns 1 only if writing produced no bytes.
    Time("write large file (UTF-16)", bigUtf16.size(), [&] { return int(WriteLangFile(big).isEmpty()); });
    return 0;
}
