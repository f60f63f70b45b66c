#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace mirelune::search {

// Kanji readings, and the decoding of code page 932 files, made in a child process, so that
// KAKASI, its dictionary cache (which the library never gives back) and ICU's code page
// converter live in the child's memory rather than the service's. The child is forked at the very
// start of main, before any thread exists; it answers one text at a time over a socket and ends
// when the service's end closes, or with the service.

// Forks the child, and has fromNarrow ask it from then on. Call it first in main: in the child it
// never returns. Without a child, or once it stops answering (which goes once to the standard
// error), the service decodes the files itself.
void startReadingChild();

// The readings of each text with kanji, as kanjiReadings gives them, asked of the child. None
// when there is no child or it stops answering: the search then goes on without readings.
// Safe from any thread.
QHash<QString, QStringList> childReadings(const QStringList& texts);

} // namespace mirelune::search
