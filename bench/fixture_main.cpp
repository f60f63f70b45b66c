// mirelune-bench-fixture FOLDER [FAVOURITES]: writes a full catalogue (101 categories of 200
// entries) as data.hed, and FAVOURITES favourites (1,000 unless told) as favorites.txt.

#include "bench/fixture.h"
#include "data/failure.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: mirelune-bench-fixture FOLDER [FAVOURITES]\n");
        return 2;
    }
    const int favourites = argc == 3 ? std::atoi(argv[2]) : 1000;
    try {
        mirelune::bench::writeFixture(QString::fromLocal8Bit(argv[1]), favourites);
    } catch (const mirelune::Failure& failure) {
        std::fprintf(stderr, "mirelune-bench-fixture: %s\n", failure.what());
        return 1;
    }
    return 0;
}
