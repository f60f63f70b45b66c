<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja" sourcelanguage="en">
<context>
    <name>CommandLine</name>
    <message>
        <source>Try &apos;%1 --help&apos;.</source>
        <translation>&apos;%1 --help&apos; で使い方を表示します。</translation>
    </message>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>&apos;%1&apos; という引数は受け付けません。</translation>
    </message>
    <message>
        <source>Usage: %1 [--help | --version | --search=WORDS]
Opens a window for picking a text emoticon (kaomoji) and copying it
to the clipboard. See man mirelune.

  -h, --help        show this help and end
  -v, --version     show the version and end
  --search=WORDS    open the window&apos;s search with the words
</source>
        <translation>使い方: %1 [--help | --version | --search=言葉]
顔文字を選んでクリップボードにコピーするウィンドウを開きます。
詳しくは man mirelune を見てください。

  -h, --help        このヘルプを表示して終わる
  -v, --version     バージョンを表示して終わる
  --search=言葉     ウィンドウの検索をその言葉で開く
</translation>
    </message>
</context>
</TS>
