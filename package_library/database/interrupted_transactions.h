// What runs that did not finish leave behind: their file backups put back or dropped, and their
// packages settled, so that the database never forgets a package while files of it exist.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class package_database;

// True for the states a package has only while a transaction works on it: installing, upgrading,
// half-installed, removing and purging.
bool is_transaction_state(int state);

// Walks the backup folders ("<package>-<n>") left under the database's "tmp/backup". The backup of a
// package still in a transaction's state is put back: every listed copy that exists is moved over its
// file (its folder made again), every file listed without a copy (created by the run) is deleted. The
// backup of a package in any other state belongs to a run that had finished (committed or restored)
// and is dropped. Each folder is then deleted, but for one whose copies could not all be put back,
// which stays with an error message. The packages whose backups were put back are read again from
// disk. The number of backups put back; reports failures as messages, never throws them.
std::size_t restore_interrupted_backups(package_database &database);

// True when any installed file of the package (configuration files and files other packages list
// aside) exists: its entry must not be deleted. Throws the database's errors.
bool has_files_on_disk(package_database &database, const std::string &package);

// After restore_interrupted_backups(): settles each package left in a transaction's state. One of whose
// installed files (configuration files and files other packages list aside) any exists is kept as
// "Installed", so that it is listed and can be removed. The names of the
// others, which have nothing left on disk and whose hooks are deleted here: their entries can go.
// Database errors of a package are reported and that package is kept as it is.
std::vector<std::string> settle_interrupted_packages(package_database &database);
