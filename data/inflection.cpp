#include "inflection.h"

#include <QString>
#include <utility>
#include <vector>

namespace mirelune {

namespace {

// What a form found so far may be, and so which endings it may still lose: an adjective's
// endings come off the word as typed only (かった is not taken from かく, which is no adjective),
// a verb's te form is what てる and ちゃう leave.
enum Kind : unsigned { kTyped = 1, kAdjective = 2, kTeForm = 4, kVerb = 8 };

// An ending and what it may stand for in the word one step nearer its dictionary form.
struct Rule {
    QString ending;
    QString replacement;
    unsigned from; // the kinds of form it is taken from
    Kind gives;
};

// The five-row kana of the godan verb endings: the dictionary form's u-row and the a-, i-, e-
// and o-row forms that endings attach to.
constexpr const char16_t* kURow = u"くぐすつぬぶむるう";
constexpr const char16_t* kARow = u"かがさたなばまらわ";
constexpr const char16_t* kIRow = u"きぎしちにびみりい";
constexpr const char16_t* kERow = u"けげせてねべめれえ";
constexpr const char16_t* kORow = u"こごそとのぼもろお";

std::vector<Rule> makeRules()
{
    std::vector<Rule> rules;
    unsigned from = kTyped;
    Kind gives = kVerb;
    const auto add = [&](QString ending, QString replacement) {
        rules.push_back({std::move(ending), std::move(replacement), from, gives});
    };
    // An ending after the stem: the stem is the ichidan verb's (食べ-る) or the godan verb's in
    // the given row (泣か-ない, 泣き-たい, 泣け-ば). ない and たい end adjectives too: 泣かなかった
    // has lost かった first.
    const auto afterStem = [&](const char16_t* row,
                               std::initializer_list<const char16_t*> endings) {
        for (const char16_t* e : endings) {
            const QString ending = QString::fromUtf16(e);
            if (!ending.isEmpty()) // 食べ alone is no ending
                add(ending, QStringLiteral("る"));
            for (int k = 0; k < 9; ++k)
                add(QChar(row[k]) + ending, QChar(kURow[k]));
        }
    };
    from = kTyped | kAdjective;
    afterStem(kARow, {u"ない", u"なかった", u"なくて", u"ず", u"れる", u"せる"});
    afterStem(kIRow, {u"ます", u"ました", u"ません", u"ましょう", u"たい", u"ながら", u"なさい"});
    from = kTyped;
    afterStem(kIRow, {u""}); // the stem alone: 泣き
    for (int k = 0; k < 9; ++k)
        add(QChar(kORow[k]) + QStringLiteral("う"), QChar(kURow[k])); // volitional: 泣こう
    from = kTyped | kVerb; // 泣けない -> 泣ける -> 泣く
    afterStem(kERow, {u"ば", u"る"});
    for (const char16_t* e : {u"よう", u"られる", u"させる"})
        add(QString::fromUtf16(e), QStringLiteral("る"));

    // The te and ta forms of every kind of verb, and what follows them.
    from = kTyped | kTeForm;
    for (const char16_t* t : {u"て", u"た"}) {
        const QString te = QString::fromUtf16(t);
        const QString de = te == u"て" ? QStringLiteral("で") : QStringLiteral("だ");
        add(te, QStringLiteral("る"));
        add(u'い' + te, QStringLiteral("く"));
        add(u'い' + de, QStringLiteral("ぐ"));
        add(u'し' + te, QStringLiteral("す"));
        add(u'し' + te, QStringLiteral("する"));
        for (const char16_t* u : {u"う", u"つ", u"る", u"く"}) // く: 行って
            add(u'っ' + te, QString::fromUtf16(u));
        for (const char16_t* u : {u"ぬ", u"ぶ", u"む"})
            add(u'ん' + de, QString::fromUtf16(u));
    }
    from = kTyped;
    for (const char16_t* u : {u"う", u"つ", u"る"})
        add(QStringLiteral("っ"), QString::fromUtf16(u)); // still being typed: おこっ
    gives = kTeForm;
    for (const char16_t* e : {u"てる", u"ている", u"ていた", u"てた", u"てます", u"ちゃう",
                              u"ちゃった", u"ておく", u"とく"})
        add(QString::fromUtf16(e), QStringLiteral("て"));
    for (const char16_t* e :
         {u"でる", u"でいる", u"でいた", u"でた", u"でます", u"じゃう", u"じゃった"})
        add(QString::fromUtf16(e), QStringLiteral("で"));

    // Adjectives, たい (ねむたい: ねむい) among them.
    gives = kAdjective;
    for (const char16_t* e : {u"く", u"くて", u"くない", u"かった", u"ければ", u"さ", u"み", u"げ",
                              u"そう", u"すぎる", u"たい"})
        add(QString::fromUtf16(e), QStringLiteral("い"));
    return rules;
}

// Enough for the longest chain the rules make: 泣きたかった -> 泣きたい -> 泣き -> 泣く, or
// 泣いちゃった -> 泣いて -> 泣く.
constexpr int kMostSteps = 4;

} // namespace

QStringList dictionaryForms(QStringView word)
{
    static const std::vector<Rule> rules = makeRules();
    struct Form {
        QString text;
        Kind kind;
    };
    QStringList forms;
    std::vector<Form> step{{word.toString(), kTyped}};
    for (int n = 0; n < kMostSteps && !step.empty(); ++n) {
        std::vector<Form> next;
        for (const Form& form : step) {
            for (const Rule& rule : rules) {
                // Something of the word must stay before the ending.
                if (!(rule.from & form.kind) || form.text.size() <= rule.ending.size() ||
                    !form.text.endsWith(rule.ending))
                    continue;
                QString found = form.text.chopped(rule.ending.size()) + rule.replacement;
                if (found != word && !forms.contains(found)) {
                    forms.append(found);
                    next.push_back({std::move(found), rule.gives});
                }
            }
        }
        step = std::move(next);
    }
    return forms;
}

} // namespace mirelune
