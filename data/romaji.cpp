#include "romaji.h"

#include <QHash>

namespace mirelune {

namespace {

struct Syllable {
    const char* romaji;
    const char16_t* kana;
};

// Hepburn and kunrei side by side, and the x spellings of small kana that input methods take.
constexpr Syllable kSyllables[] = {
    {"a", u"あ"},     {"i", u"い"},     {"u", u"う"},     {"e", u"え"},     {"o", u"お"},
    {"ka", u"か"},    {"ki", u"き"},    {"ku", u"く"},    {"ke", u"け"},    {"ko", u"こ"},
    {"kya", u"きゃ"}, {"kyu", u"きゅ"}, {"kyo", u"きょ"}, {"ga", u"が"},    {"gi", u"ぎ"},
    {"gu", u"ぐ"},    {"ge", u"げ"},    {"go", u"ご"},    {"gya", u"ぎゃ"}, {"gyu", u"ぎゅ"},
    {"gyo", u"ぎょ"}, {"sa", u"さ"},    {"si", u"し"},    {"shi", u"し"},   {"su", u"す"},
    {"se", u"せ"},    {"so", u"そ"},    {"sya", u"しゃ"}, {"sha", u"しゃ"}, {"syu", u"しゅ"},
    {"shu", u"しゅ"}, {"syo", u"しょ"}, {"sho", u"しょ"}, {"she", u"しぇ"}, {"za", u"ざ"},
    {"zi", u"じ"},    {"ji", u"じ"},    {"zu", u"ず"},    {"ze", u"ぜ"},    {"zo", u"ぞ"},
    {"zya", u"じゃ"}, {"ja", u"じゃ"},  {"jya", u"じゃ"}, {"zyu", u"じゅ"}, {"ju", u"じゅ"},
    {"jyu", u"じゅ"}, {"zyo", u"じょ"}, {"jo", u"じょ"},  {"jyo", u"じょ"}, {"je", u"じぇ"},
    {"ta", u"た"},    {"ti", u"ち"},    {"chi", u"ち"},   {"tu", u"つ"},    {"tsu", u"つ"},
    {"te", u"て"},    {"to", u"と"},    {"tya", u"ちゃ"}, {"cha", u"ちゃ"}, {"tyu", u"ちゅ"},
    {"chu", u"ちゅ"}, {"tyo", u"ちょ"}, {"cho", u"ちょ"}, {"che", u"ちぇ"}, {"da", u"だ"},
    {"di", u"ぢ"},    {"du", u"づ"},    {"de", u"で"},    {"do", u"ど"},    {"na", u"な"},
    {"ni", u"に"},    {"nu", u"ぬ"},    {"ne", u"ね"},    {"no", u"の"},    {"nya", u"にゃ"},
    {"nyu", u"にゅ"}, {"nyo", u"にょ"}, {"ha", u"は"},    {"hi", u"ひ"},    {"hu", u"ふ"},
    {"fu", u"ふ"},    {"he", u"へ"},    {"ho", u"ほ"},    {"hya", u"ひゃ"}, {"hyu", u"ひゅ"},
    {"hyo", u"ひょ"}, {"fa", u"ふぁ"},  {"fi", u"ふぃ"},  {"fe", u"ふぇ"},  {"fo", u"ふぉ"},
    {"ba", u"ば"},    {"bi", u"び"},    {"bu", u"ぶ"},    {"be", u"べ"},    {"bo", u"ぼ"},
    {"bya", u"びゃ"}, {"byu", u"びゅ"}, {"byo", u"びょ"}, {"pa", u"ぱ"},    {"pi", u"ぴ"},
    {"pu", u"ぷ"},    {"pe", u"ぺ"},    {"po", u"ぽ"},    {"pya", u"ぴゃ"}, {"pyu", u"ぴゅ"},
    {"pyo", u"ぴょ"}, {"ma", u"ま"},    {"mi", u"み"},    {"mu", u"む"},    {"me", u"め"},
    {"mo", u"も"},    {"mya", u"みゃ"}, {"myu", u"みゅ"}, {"myo", u"みょ"}, {"ya", u"や"},
    {"yu", u"ゆ"},    {"yo", u"よ"},    {"ra", u"ら"},    {"ri", u"り"},    {"ru", u"る"},
    {"re", u"れ"},    {"ro", u"ろ"},    {"rya", u"りゃ"}, {"ryu", u"りゅ"}, {"ryo", u"りょ"},
    {"wa", u"わ"},    {"wo", u"を"},    {"vu", u"ゔ"},    {"xa", u"ぁ"},    {"xi", u"ぃ"},
    {"xu", u"ぅ"},    {"xe", u"ぇ"},    {"xo", u"ぉ"},    {"xya", u"ゃ"},   {"xyu", u"ゅ"},
    {"xyo", u"ょ"},   {"xtu", u"っ"},   {"xtsu", u"っ"},  {"-", u"ー"},
};

constexpr qsizetype kLongestSyllable = 4;

const QHash<QString, QString>& syllables()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> made;
        for (const Syllable& s : kSyllables)
            made.insert(QString::fromLatin1(s.romaji), QString::fromUtf16(s.kana));
        return made;
    }();
    return table;
}

bool isVowelOrY(QChar c) { return QStringView(u"aiueoy").contains(c); }

// The kana of a whole romaji text; empty when some of it is not romaji.
QString toKana(QStringView text)
{
    QString kana;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c == u'\'') {
            ++i; // a mark between syllables, as in kon'ya
            continue;
        }
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        if (c == u'n' && !isVowelOrY(next)) {
            // ん before a consonant or at the end; nn and n' spell it out. The second n of nn
            // before a vowel starts the next syllable, as in onna.
            kana += u'ん';
            const bool spelt = next == u'\'' ||
                               (next == u'n' && !(i + 2 < text.size() && isVowelOrY(text[i + 2])));
            i += spelt ? 2 : 1;
            continue;
        }
        if (c.isLetter() && c != u'n' && (next == c || (c == u't' && next == u'c'))) {
            kana += u'っ'; // a doubled consonant, and the t of tch
            ++i;
            continue;
        }
        qsizetype length = std::min(kLongestSyllable, text.size() - i);
        for (; length > 0; --length) {
            const auto found = syllables().constFind(text.sliced(i, length).toString());
            if (found != syllables().cend()) {
                kana += *found;
                break;
            }
        }
        if (length == 0)
            return {};
        i += length;
    }
    return kana;
}

// Two letters at least: one alone (U, o, v) is more likely a part of a face being typed.
bool isRomaji(QStringView text)
{
    int letters = 0;
    for (QChar c : text) {
        if (c >= u'a' && c <= u'z')
            ++letters;
        else if (c != u'\'' && c != u'-')
            return false;
    }
    return letters >= 2;
}

} // namespace

QStringList romajiReadings(QStringView text)
{
    const QString lower = text.toString().toLower();
    if (!isRomaji(lower))
        return {};
    QStringList readings;
    for (const QString& spelling : {lower, QString(lower).replace(QStringLiteral("oo"), "ou")}) {
        const QString kana = toKana(spelling);
        if (!kana.isEmpty() && !readings.contains(kana))
            readings.append(kana);
    }
    return readings;
}

} // namespace mirelune
