#pragma once

#include <QString>
#include <QStringList>

namespace mirelune {

// The text spelt with its kanji read as hiragana by the KAKASI dictionary, one spelling for each
// reading a word has (the first spelling takes every word's first reading, the second its
// second, and so on); none for a text without kanji, or when the dictionary or the library is
// not installed. The library is loaded at the first text with kanji.
QStringList kanjiReadings(const QString& text);
// Whether the text has a character kanjiReadings reads.
bool hasKanji(QStringView text);

} // namespace mirelune
