/*
 * Tests the layer beneath the catalogue and the favourites: splitting lines, converting code page
 * 932, and reading, writing and deleting whole files. Reading or deleting a file that is not there
 * gives kFileNotFound, while the other errors tried here give kGeneralFailure. The decoder set by
 * setNarrowDecoder is shared by the whole program, so the test that installs one has to remove it
 * before anything else decodes text.
 */
#include "data/failure.h"
#include "data/files.h"
#include "data/linereader.h"
#include "support.h"

#include <gtest/gtest.h>
#include <optional>

using namespace mirelune;

namespace {

// Asks for the end before every line because readLine fails there, so an empty file gives an empty
// list.
QStringList readAllLines(const QString& path)
{
    LineReader reader;
    reader.openTextFile(path);
    QStringList lines;
    while (!reader.atEndOfStream())
        lines.append(reader.readLine());
    reader.close();
    return lines;
}

} // namespace

TEST(LineReader, SplitsLinesOnEveryKindOfLineEnd)
{
    struct Case {
        QByteArray bytes;
        QStringList lines;
    };
    // CR LF counts as one end only in that order. "\r\r\n\n" splits into CR, CR LF and LF, giving
    // three empty lines, while "\n\r" is two ends. An end after the last line starts no further
    // line.
    const Case cases[] = {
        {"", {}},
        {"A", {"A"}},
        {"A\r\nB", {"A", "B"}},
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\nB\rC", {"A", "B", "C"}},
        {"\r\n", {""}},
        {"A\r\n\r\nB", {"A", "", "B"}},
        {"\r\r\n\n", {"", "", ""}},
        {"\n\r", {"", ""}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        folder.write("t.txt", c.bytes);
        EXPECT_EQ(readAllLines(folder.file("t.txt")), c.lines) << c.bytes.toStdString();
    }
}

TEST(LineReader, ReadingPastTheEndFails)
{
    TempFolder folder;
    folder.write("t.txt", "A");
    LineReader reader;
    reader.openTextFile(folder.file("t.txt"));
    // Takes the only line, which leaves the reader at the end for the call that has to fail.
    reader.readLine();
    EXPECT_EQ(failureCode([&] { reader.readLine(); }), kGeneralFailure);
}

TEST(CodePage, KaomojiBytesRoundTripWithTheWindowsMapping)
{
    // 0x5C backslash, 0x7E tilde, 0x8160 full-width wave dash, 0xB1 0xDF half-width katakana,
    // 0x8148 full-width question mark, 0x838D katakana.
    const QByteArray bytes("\\(^o^)/~ \x81\x60 \xB1\xDF \x81\x48\x83\x8D");
    // The wave dash here is U+FF5E, as Windows maps 0x81 0x60; other tables use U+301C, which
    // would break the comparison.
    const QString text = QStringLiteral(u"\\(^o^)/~ ～ ｱﾟ ？ロ");
    EXPECT_EQ(fromNarrow(bytes), text);
    EXPECT_EQ(toNarrow(text), bytes);
}

TEST(CodePage, AProgramsOwnDecoderDecodesEveryReadingUntilItIsTakenAway)
{
    // Static because the decoder below captures nothing and could not reach a local variable.
    static QByteArray asked;
    setNarrowDecoder([](QByteArrayView bytes) {
        asked = bytes.toByteArray();
        return QStringLiteral("decoded");
    });
    const QString catalogue = decodeCatalogueText("*\x83\x8D");
    TextFormat format;
    const QString favourites = decodeText("\x81\x48", format);
    // Has to precede the last check, which expects the built-in decoding again, and keeps the stub
    // from leaking into later tests.
    setNarrowDecoder(nullptr);
    EXPECT_EQ(catalogue, "decoded");
    EXPECT_EQ(favourites, "decoded");
    // Holds only the latest call, so these are the bytes of the favourites and not of the
    // catalogue.
    EXPECT_EQ(asked, "\x81\x48");
    EXPECT_EQ(fromNarrow("\x83\x8D"), QStringLiteral(u"ロ"));
}

TEST(FileOperations, MissingFilesAreCode53AndOtherErrorsGeneral)
{
    TempFolder folder;
    const QString missing = folder.file("missing");
    EXPECT_EQ(failureCode([&] { readFileBytes(missing); }), kFileNotFound);
    EXPECT_EQ(failureCode([&] { LineReader().openTextFile(missing); }), kFileNotFound);
    EXPECT_EQ(failureCode([&] { deleteFile(missing); }), kFileNotFound);
    // A folder where a file should be is not a missing file.
    EXPECT_EQ(failureCode([&] { readFileBytes(folder.path()); }), kGeneralFailure);
    EXPECT_EQ(failureCode([&] { writeFileBytes(folder.path(), "x"); }), kGeneralFailure);
    // A missing parent folder is a general failure when writing; kFileNotFound is kept for a file
    // that was to be read or deleted.
    EXPECT_EQ(failureCode([&] { writeFileBytes(folder.file("no/such/dir"), "x"); }),
              kGeneralFailure);
}

TEST(FileOperations, WritingTruncatesALongerFile)
{
    TempFolder folder;
    folder.write("f", "a much longer leftover");
    writeFileBytes(folder.file("f"), "new");
    EXPECT_EQ(folder.read("f"), "new");
    deleteFile(folder.file("f"));
    EXPECT_FALSE(folder.exists("f"));
}

TEST(FileOperations, CreatingReplacesWhatIsThereAndNeverWritesThroughALink)
{
    TempFolder folder;
    TempFolder outside;
    outside.write("target", "outside");
    folder.write("longer", "a much longer leftover");
    QFile::link(outside.file("target"), folder.file("link"));
    // Following this link would create "not yet" in the other folder, while following the first
    // would overwrite an existing file there.
    QFile::link(outside.file("not yet"), folder.file("dangling"));
    for (const char* name : {"longer", "link", "dangling", "new"}) {
        createFileBytes(folder.file(name), "new");
        EXPECT_FALSE(QFileInfo(folder.file(name)).isSymLink()) << name;
        EXPECT_EQ(folder.read(name), "new") << name;
    }
    EXPECT_EQ(outside.read("target"), "outside");
    EXPECT_FALSE(outside.exists("not yet"));

    // What cannot be removed stays, and the file is not created.
    QDir(folder.path()).mkdir("dir");
    EXPECT_EQ(failureCode([&] { createFileBytes(folder.file("dir"), "x"); }), kGeneralFailure);
    EXPECT_EQ(failureCode([&] { createFileBytes(folder.file("no/such/dir"), "x"); }),
              kGeneralFailure);
}

TEST(FileOperations, OnlyARegularFileWithinTheSizeLimitIsRead)
{
    constexpr qint64 kMiB = 1024 * 1024;
    TempFolder folder;
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        // Otherwise the errno value expected in the failure, with 0 where the file is refused for
        // its kind and no system call failed.
        int systemError;       // -1: read whole
        // The empty default matches any reason, so the size cases check only that the reason
        // starts with the path.
        const char* told = ""; // how the reason ends
    };
    // The limit is inclusive: a file of exactly kFileSizeLimit bytes is read, and one byte more
    // gives EFBIG. The files are sparse, so even 1 GiB takes hardly any disk space.
    const Case cases[] = {
        {"a FIFO with no writer", [](const QString&) {}, 0, "but a FIFO"},
        {"a link to /dev/zero", [](const QString& p) { QFile::link("/dev/zero", p); }, 0,
         "but a device"},
        {"a folder", [](const QString& p) { QDir().mkdir(p); }, 0, "but a folder"},
        {"a 1 GiB sparse file", [](const QString& p) { writeSparse(p, {}, 1024 * kMiB); }, EFBIG},
        {"600 MiB starting with rows",
         [](const QString& p) { writeSparse(p, "A\r\nB\r\n", 600 * kMiB); }, EFBIG},
        {"one byte past the limit",
         [](const QString& p) { writeSparse(p, "A\r\n", kFileSizeLimit + 1); }, EFBIG},
        {"at the limit", [](const QString& p) { writeSparse(p, "A\r\n", kFileSizeLimit); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The position in the array serves as the file name, so no case meets a file left by
        // another.
        const QString path = folder.file(QString::number(&c - cases));
        // Lives until the end of the pass, so it covers the reading. The FIFO case's make does
        // nothing, because the guard takes care of its path.
        std::optional<FifoGuard> fifo;
        if (QByteArray(c.name).startsWith("a FIFO"))
            fifo.emplace(path);
        c.make(path);
        try {
            const QByteArray bytes = readFileBytes(path);
            // Reached only if nothing was thrown, so a case that should have been refused fails
            // here.
            EXPECT_EQ(c.systemError, -1);
            EXPECT_EQ(bytes.size(), kFileSizeLimit);
            EXPECT_TRUE(bytes.startsWith("A\r\n"));
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code(), kGeneralFailure);
            EXPECT_EQ(failure.error(), c.systemError);
            EXPECT_TRUE(failure.reason().startsWith(path) && failure.reason().endsWith(c.told))
                << failure.reason().toStdString();
        }
    }
}
