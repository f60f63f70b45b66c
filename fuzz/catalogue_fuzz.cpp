// A data.hed of arbitrary bytes through the start-up path: decode, load the table, then list
// every category's visible entries as the drop-down would. A Failure is the designed answer to a
// bad catalogue; a crash, a sanitizer report, any other exception or a hang is a finding.
#include "check.h"
#include "data/catalogue.h"
#include "data/failure.h"
#include "data/files.h"

#include <algorithm>

using namespace mirelune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString folder = fuzzFolder();
    const QByteArray input = inputBytes(data, size);
    writeFileBytes(catalogueFile(folder), input);

    try {
        decodeCatalogue(catalogueFile(folder), decodedFile(folder));
    } catch (const Failure& failure) {
        check(input.isEmpty() && failure.code() == kGeneralFailure,
              "only an empty catalogue fails to decode");
        return 0;
    }
    QByteArray complemented = input;
    complementBytes(complemented);
    check(readFileBytes(decodedFile(folder)) == complemented, "decoded file is the complement");

    CatalogueTable table;
    try {
        const QStringList names = loadTable(decodedFile(folder), table);
        const int categories = std::max(int(names.size()), kCategoryCount) + 1;
        for (int category = 0; category < categories; ++category) {
            try {
                const QStringList rows = visibleEntries(table, category);
                check(category < kCategoryCount, "no category past the table is listed");
                check(!rows.isEmpty() && rows.size() < kSlotCount, "1 to 200 visible entries");
            } catch (const Failure& failure) {
                check(category >= kCategoryCount && failure.code() == kGeneralFailure,
                      "every category inside the table can be listed");
            }
        }
    } catch (const Failure& failure) {
        check(failure.code() == kGeneralFailure, "a bad catalogue is a general failure");
    }
    removeDecodedFile(decodedFile(folder));
    return 0;
}
