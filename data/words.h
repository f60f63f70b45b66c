#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace mirelune {

// The word file: what people type for the faces of a catalogue, beside its data.hed. UTF-8
// text, one line at a time:
//   # a comment               (a line that starts with #; blank lines are skipped too)
//   [CATEGORY]                the words that follow are for that category, named as in the
//                             catalogue
//   > ENTRY                   the words that follow, up to the next [ or >, are for that one
//                             entry of the category
//   えがお, 笑顔, にこにこ    words, separated by commas (, or 、); spaces around a word go,
//                             and a comma may end a line whose words go on on the next
// Words are written in their dictionary form (泣く, かなしい): the search meets their inflected
// forms and their romaji.
QString wordsFile(const QString& cataloguePath);

struct WordSection {
    QString category;  // as the catalogue names it
    QString entry;     // empty: the words are for the whole category
    QStringList words; // as written, in file order, none empty
    int line = 0;      // of the [ or > that starts the section
};

using WordList = std::vector<WordSection>;

// What a word file may hold that is not what its writer meant. The catalogue tool tells them;
// the program reads past them.
enum class WordProblem {
    NotUtf8,         // a byte that is not UTF-8 text
    BeforeCategory,  // words or an entry before the first [CATEGORY]
    NoCategoryName,  // []
    EmptyWord,       // two commas with nothing between them, or one at a line's start
    DuplicateWord,   // the same word twice in one section (as the search folds it)
    RepeatedSection, // a second section for the same category or entry
    UnknownCategory, // a category the catalogue does not have (found by the tool)
    UnknownEntry,    // an entry its category does not have (found by the tool)
    NoWords,         // a section with no words
    Empty,           // a file with no text at all (found by the tool)
};

struct WordIssue {
    int line = 0;
    WordProblem problem{};
    QString subject; // the word, category or entry at fault; empty when there is none
};

// The sections of a word file's text. Never fails: what is wrong is skipped and, when issues is
// given, added to it.
WordList parseWords(QStringView text, std::vector<WordIssue>* issues = nullptr);

// Reads a word file with the rules of every other file the program reads (files.h): a regular
// file of at most kFileSizeLimit bytes. kFileNotFound when it is missing, kGeneralFailure when it
// cannot be read, is empty, or is not UTF-8 text.
WordList readWords(const QString& path);

// The words of the file, or none when readWords fails: then the reason goes to the standard
// error, and the search matches as it would without words.
WordList wordsOrNone(const QString& path);

} // namespace mirelune
