/*
 * Checks how word-list text becomes sections, and what happens when the file behind it is no good.
 * The parsing tests hand text straight to parseWords and compare the sections, and the issues it
 * collects when given a list for them. The file test takes each bad file through both readers:
 * readWords throws a Failure with a code, while wordsOrNone returns an empty list and writes the
 * reason to stderr. The last test covers how the word file's path is derived from the catalogue's.
 */
#include "data/failure.h"
#include "data/files.h"
#include "data/words.h"
#include "support.h"

#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using namespace mirelune;

TEST(Words, SectionsHoldTheWordsOfACategoryOrOfOneEntry)
{
    const WordList list = parseWords(u"\uFEFF# comment\r\n"
                                     "[笑う]\r\n"
                                     "えがお, 笑顔、 にこにこ ,\r\n"
                                     "  わらう\r\n"
                                     "\r\n"
                                     "> (´∀｀) \r\n"
                                     "あはは\r\n"
                                     "[ 泣く ]\n"
                                     "なく\n");
    // Two categories give three sections, because the entry line opens a section of its own that
    // carries the category above it.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].category, "笑う");
    EXPECT_EQ(list[0].entry, "");
    // Words gather over several lines, split at either kind of comma and trimmed. The comma that
    // ends a line adds no empty word.
    EXPECT_EQ(list[0].words, QStringList({"えがお", "笑顔", "にこにこ", "わらう"}));
    EXPECT_EQ(list[0].line, 2);
    EXPECT_EQ(list[1].category, "笑う");
    EXPECT_EQ(list[1].entry, "(´∀｀)");
    EXPECT_EQ(list[1].words, QStringList({"あはは"}));
    EXPECT_EQ(list[2].category, "泣く");
    EXPECT_EQ(list[2].words, QStringList({"なく"}));
}

TEST(Words, WhatIsWrongIsToldWithItsLineAndSkipped)
{
    struct Case {
        const char* text;
        int line;
        WordProblem problem;
        QString subject;
    };
    const Case cases[] = {
        {"えがお\n[笑う]\nわらう\n", 1, WordProblem::BeforeCategory, ""},
        {"> (´∀｀)\n[笑う]\nわらう\n", 1, WordProblem::BeforeCategory, ""},
        {"[]\nわらう\n", 1, WordProblem::NoCategoryName, ""},
        {"[笑う]\nえがお,,わらう\n", 2, WordProblem::EmptyWord, ""},
        {"[笑う]\n, わらう\n", 2, WordProblem::EmptyWord, ""},
        {"[笑う]\nえがお、 、わらう\n", 2, WordProblem::EmptyWord, ""},
        {"[笑う]\nえがお\nエガオ\n", 3, WordProblem::DuplicateWord, "エガオ"},
        {"[笑う]\nwarai, WARAI\n", 2, WordProblem::DuplicateWord, "WARAI"},
        {"[笑う]\nえがお\n[泣く]\nなく\n[笑う]\nわらう\n", 5, WordProblem::RepeatedSection, "笑う"},
        {"[笑う]\n> (´∀｀)\nあはは\n> (´∀｀)\nわはは\n", 4, WordProblem::RepeatedSection, "(´∀｀)"},
        {"[笑う]\n[泣く]\nなく\n", 1, WordProblem::NoWords, "笑う"},
        {"[笑う]\n> (´∀｀)\n> (^^)\nあはは\n", 2, WordProblem::NoWords, "(´∀｀)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<WordIssue> issues;
        const WordList list = parseWords(QString::fromUtf8(c.text), &issues);
        // Exactly one issue, so a fault must not set off others: after "[]" the word below it is
        // not also told as standing before a category.
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0].line, c.line);
        EXPECT_EQ(issues[0].problem, c.problem);
        EXPECT_EQ(issues[0].subject, c.subject);
        // The good words stay.
        for (const WordSection& section : list)
            EXPECT_FALSE(section.words.contains(""));
    }
    std::vector<WordIssue> issues;
    const WordList repeated = parseWords(u"[笑う]\nえがお\n[笑う]\nわらう\n", &issues);
    ASSERT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated[0].words, QStringList({"えがお", "わらう"})); // joined, not lost
}

TEST(Words, AFileThatCannotBeReadLeavesTheSearchWithoutWordsAndSaysWhy)
{
    // The FIFO case has a second thread running, which a plain fork would not carry over. This
    // style runs the test binary anew for each death test instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder folder;
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        int code;
        const char* told;
    };
    const Case cases[] = {
        {"missing", [](const QString&) {}, kFileNotFound, "file not found"},
        {"empty", [](const QString& p) { writeSparse(p, {}, 0); }, kGeneralFailure, "empty"},
        {"not UTF-8",
         [](const QString& p) {
             const QByteArray narrow = "[\x94\x4C]\n\x82\xCB\x82\xB1\n"; // [猫] ねこ in Shift_JIS
             writeSparse(p, narrow, narrow.size());
         },
         kGeneralFailure, "not UTF-8 text"},
        {"too large", [](const QString& p) { writeSparse(p, "[猫]\nねこ\n", kFileSizeLimit + 1); },
         kGeneralFailure, "File too large"},
        {"a FIFO", [](const QString&) {}, kGeneralFailure, "not a regular file but a FIFO"},
        {"a folder", [](const QString& p) { QDir().mkdir(p); }, kGeneralFailure,
         "not a regular file but a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.file(QString::number(&c - cases) + ".txt");
        // Declared inside the loop, so the FIFO outlasts both reads below and its thread is joined
        // before the next case.
        std::optional<FifoGuard> fifo;
        if (QByteArray(c.name) == "a FIFO")
            fifo.emplace(path); // no writer: a read that waited would never end
        c.make(path);
        EXPECT_EQ(failureCode([&] { readWords(path); }), c.code);
        // The child exits with 0 only if the list came back empty, and the pattern is matched
        // against its stderr.
        EXPECT_EXIT(_exit(wordsOrNone(path).empty() ? 0 : 1), ::testing::ExitedWithCode(0),
                    std::string("the search goes without words: .*") + c.told);
    }
    // A good file must still give its section, or a wordsOrNone that always returned nothing would
    // pass.
    folder.write("good.txt", "[猫]\nねこ\n");
    EXPECT_EQ(wordsOrNone(folder.file("good.txt")).size(), 1u);
}

TEST(Words, TheFileIsTheOneBesideTheCatalogue)
{
    // Only the last name changes; a relative folder stays relative.
    EXPECT_EQ(wordsFile("/usr/share/mirelune/data.hed"), "/usr/share/mirelune/words.txt");
    EXPECT_EQ(wordsFile("folder/data.hed"), "folder/words.txt");
}
