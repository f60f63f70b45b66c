#include "data/romaji.h"

#include <gtest/gtest.h>

using namespace mirelune;

TEST(Romaji, ReadsAsKanaWhatIsTypedWithTheInputMethodOff)
{
    struct Case {
        const char* typed;
        QStringList kana; // the first as written; a long o's other spelling after it
    };
    const Case cases[] = {
        {"neko", {"ねこ"}},
        {"NEKO", {"ねこ"}},
        // Hepburn and kunrei alike.
        {"shi", {"し"}},
        {"si", {"し"}},
        {"tsu", {"つ"}},
        {"tu", {"つ"}},
        {"chi", {"ち"}},
        {"ti", {"ち"}},
        {"fu", {"ふ"}},
        {"hu", {"ふ"}},
        {"ji", {"じ"}},
        {"zi", {"じ"}},
        {"sha", {"しゃ"}},
        {"sya", {"しゃ"}},
        {"cho", {"ちょ"}},
        {"tyo", {"ちょ"}},
        {"ja", {"じゃ"}},
        {"zya", {"じゃ"}},
        {"jya", {"じゃ"}},
        {"di", {"ぢ"}},
        {"du", {"づ"}},
        {"wo", {"を"}},
        {"fa", {"ふぁ"}},
        // ん: before a consonant, at the end, as nn, as n' before a vowel, and nn before one.
        {"nyanko", {"にゃんこ"}},
        {"nyannko", {"にゃんこ"}},
        {"gomen", {"ごめん"}},
        {"gomenn", {"ごめん"}},
        {"kon'ya", {"こんや"}},
        {"konya", {"こにゃ"}},
        {"onna", {"おんな"}},
        {"sanpo", {"さんぽ"}},
        // Doubled consonants and tch.
        {"kitte", {"きって"}},
        {"zutto", {"ずっと"}},
        {"matcha", {"まっちゃ"}},
        {"bikkuri", {"びっくり"}},
        // Long vowels: as written, and oo as ou too.
        {"arigatou", {"ありがとう"}},
        {"arigatoo", {"ありがとお", "ありがとう"}},
        {"ra-men", {"らーめん"}},
        // Small kana as input methods spell them.
        {"xtu", {"っ"}},
        {"xya", {"ゃ"}},
        // Not romaji: left to match as typed.
        {"orz", {}},
        {"xD", {}},
        {"www", {}},
        {"^_^", {}},
        {"lol", {}},
        {"k", {}},
        {"neko2", {}},
        {"u", {}},
        {"O", {}},
        {"ねこ", {}},
        {"", {}},
        {"-", {}},
        {"'", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(romajiReadings(QString::fromUtf8(c.typed)), c.kana) << c.typed;
}
