// Files in the spool tree that belong to no job in use.
#pragma once

namespace dyx {

class SpoolListing;

// Removes, at the end of the start-up, every spool file, history file and
// per-job side file whose job number is not in use. Called under the library
// lock, when nothing else creates jobs.
void RemoveOrphanFiles(SpoolListing &listing);

}  // namespace dyx
