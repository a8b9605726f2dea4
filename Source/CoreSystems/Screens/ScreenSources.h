#pragma once
// What the screens read of the installation engine, behind narrow calls:
// the running extraction's progress as one consistent copy, its cancel and
// finished flags, and the setup archive's checks and figures.

#include <cstdint>
#include <string>

struct ExtractionSample
{
    // False when no extraction runs; the other fields are then meaningless.
    bool Active = false;
    std::uint64_t Completed = 0;
    // All bits set while the library has not announced it.
    std::uint64_t Total = ~std::uint64_t(0);
    // The archive path of the item being extracted.
    std::wstring ItemName;
};

// Taken under the extraction callbacks' lock, never waiting on the extraction.
ExtractionSample SampleExtraction();
// Raises the extraction's cancel request; the running extraction rolls back.
void CancelExtraction();
bool IsExtractionCancelRequested();
// Set once an extraction has returned, after any rollback.
bool IsExtractionFinished();

// The setup archive beside the executable lists more than one file and its
// service-content cache lies beside it.
bool InstallerFilesPresent();
// Lists the setup archive until one listing has succeeded.
bool ListSetupArchive();
// The summed extracted size of the setup archive's files; 0 before a listing.
std::uint64_t SetupUnpackedSize();
// The installation task finished its work.
bool IsProductInstalled();
