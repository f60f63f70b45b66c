#pragma once

#include <QStringList>
#include <QStringView>

namespace mirelune {

// The dictionary forms an inflected Japanese word may come from, found from its ending alone:
// 泣いてる, ないた, 泣き -> 泣く among others; こまった -> こまる; かなしみ, 悲しげ -> かなしい,
// 悲しい; ねむたい -> ねむい. Verbs by て, た, てる, ている, ない, たい, ます and their pasts, the
// stem, the potential and volitional; adjectives by く, くて, かった, さ, み, げ, そう, すぎる.
// Guesses, not analysis: some forms are no word at all, which is harmless as they are only
// compared with words. The word itself is not among them.
QStringList dictionaryForms(QStringView word);

} // namespace mirelune
