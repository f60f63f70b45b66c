#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace mirelune {

// What romaji typed with the input method off reads as in hiragana: Hepburn and kunrei spellings
// alike (shi/si, tsu/tu, chi/ti, fu/hu, ji/zi), n, nn and n' for ん, a doubled consonant for っ.
// A long o written oo or o also reads as おう. Empty for a text that is not all romaji (orz, xD,
// ^_^) or is one letter alone (U, o): then it is only matched as it stands.
QStringList romajiReadings(QStringView text);

} // namespace mirelune
