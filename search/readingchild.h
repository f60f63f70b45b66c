#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace mirelune::search {

// Kanji readings made in a child process, so that KAKASI, its dictionary cache (which the
// library never gives back) and the code page converter it reads through live in the child's
// memory rather than the service's. The child is forked at the very start of main, before any
// thread exists; it answers one text at a time over a socket and ends when the service's end
// closes, or with the service.

// Forks the child. Call it first in main: in the child it never returns.
void startReadingChild();

// The readings of each text with kanji, as kanjiReadings gives them, asked of the child. None
// when there is no child or it stops answering, which goes once to the standard error; the
// search then goes on without readings. Safe from any thread.
QHash<QString, QStringList> childReadings(const QStringList& texts);

} // namespace mirelune::search
