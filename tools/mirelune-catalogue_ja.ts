<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja" sourcelanguage="en">
<context>
    <name>Files</name>
    <message>
        <source>%1: file not found</source>
        <translation>%1: ファイルがありません</translation>
    </message>
    <message>
        <source>%1: not a regular file but a folder</source>
        <translation>%1: 通常のファイルではなくフォルダーです</translation>
    </message>
    <message>
        <source>%1: not a regular file but a FIFO</source>
        <translation>%1: 通常のファイルではなく名前付きパイプです</translation>
    </message>
    <message>
        <source>%1: not a regular file but a socket</source>
        <translation>%1: 通常のファイルではなくソケットです</translation>
    </message>
    <message>
        <source>%1: not a regular file but a device</source>
        <translation>%1: 通常のファイルではなくデバイスです</translation>
    </message>
</context>
<context>
    <name>Tool</name>
    <message>
        <source>not valid UTF-8</source>
        <translation>UTF-8 として正しくないバイトがあります</translation>
    </message>
    <message>
        <source>tab or control character</source>
        <translation>タブか制御文字があります</translation>
    </message>
    <message>
        <source>starts with %1 asterisks; a category&apos;s header starts with exactly %2</source>
        <translation>アスタリスク %1 個で始まっています。分類の見出しはちょうど %2 個で始まります</translation>
    </message>
    <message>
        <source>more than %1 categories</source>
        <translation>分類が %1 を超えています</translation>
    </message>
    <message>
        <source>category without a name</source>
        <translation>分類に名前がありません</translation>
    </message>
    <message>
        <source>space around the category&apos;s name</source>
        <translation>分類名の前後に空白があります</translation>
    </message>
    <message>
        <source>category without entries</source>
        <translation>顔文字のない分類です</translation>
    </message>
    <message>
        <source>entry before the first category</source>
        <translation>最初の分類より前に顔文字があります</translation>
    </message>
    <message>
        <source>more than %1 entries in a category</source>
        <translation>一つの分類の顔文字が %1 を超えています</translation>
    </message>
    <message>
        <source>empty line</source>
        <translation>空の行です</translation>
    </message>
    <message>
        <source>leading or trailing space</source>
        <translation>先頭か末尾に空白があります</translation>
    </message>
    <message>
        <source>duplicate of line %1</source>
        <translation>%1 行目と同じです</translation>
    </message>
    <message>
        <source>no category</source>
        <translation>分類がありません</translation>
    </message>
    <message>
        <source>%1 category</source>
        <translation>%1 分類</translation>
    </message>
    <message>
        <source>%1 categories</source>
        <translation>%1 分類</translation>
    </message>
    <message>
        <source>%1 entry</source>
        <translation>顔文字 %1 個</translation>
    </message>
    <message>
        <source>%1 entries</source>
        <translation>顔文字 %1 個</translation>
    </message>
    <message>
        <source>%1: %2, %3</source>
        <translation>%1: %2、%3</translation>
    </message>
    <message>
        <source>mirelune-catalogue: %1</source>
        <translation>mirelune-catalogue: %1</translation>
    </message>
    <message>
        <source>column %1: %2 (%3) has no code in code page 932</source>
        <translation>%1 文字目: %2 (%3) はコードページ 932 にありません</translation>
    </message>
    <message>
        <source>words before the first [category]</source>
        <translation>最初の [分類] より前に言葉があります</translation>
    </message>
    <message>
        <source>[] without a category&apos;s name</source>
        <translation>[] に分類名がありません</translation>
    </message>
    <message>
        <source>empty word (two commas together, or one at the start of a line)</source>
        <translation>空の言葉です (コンマが二つ続いているか、行の先頭にあります)</translation>
    </message>
    <message>
        <source>duplicate word &apos;%1&apos;</source>
        <translation>「%1」という言葉が重複しています</translation>
    </message>
    <message>
        <source>words for &apos;%1&apos; given twice</source>
        <translation>「%1」の言葉が二度書かれています</translation>
    </message>
    <message>
        <source>no category &apos;%1&apos; in the catalogue</source>
        <translation>カタログに「%1」という分類はありません</translation>
    </message>
    <message>
        <source>no entry &apos;%1&apos; in its category</source>
        <translation>その分類に「%1」という顔文字はありません</translation>
    </message>
    <message>
        <source>no words for &apos;%1&apos;</source>
        <translation>「%1」に言葉がありません</translation>
    </message>
    <message>
        <source>empty word file</source>
        <translation>言葉のファイルが空です</translation>
    </message>
    <message>
        <source>, in UTF-8</source>
        <translation>、UTF-8</translation>
    </message>
    <message>
        <source>%1: %2 for %3 and %4</source>
        <translation>%1: %3と%4に%2</translation>
    </message>
    <message>
        <source>%1 word</source>
        <translation>言葉 %1 個</translation>
    </message>
    <message>
        <source>%1 words</source>
        <translation>言葉 %1 個</translation>
    </message>
    <message>
        <source>usage: mirelune-catalogue encode [--encoding=auto|cp932|utf-8] SOURCE DEST
       mirelune-catalogue decode CATALOGUE DEST
       mirelune-catalogue check [--encoding=auto|cp932|utf-8] SOURCE [WORDS]
</source>
        <translation>使い方: mirelune-catalogue encode [--encoding=auto|cp932|utf-8] 元のテキスト 出力先
        mirelune-catalogue decode カタログ 出力先
        mirelune-catalogue check [--encoding=auto|cp932|utf-8] 元のテキスト [言葉のファイル]
</translation>
    </message>
</context>
</TS>
