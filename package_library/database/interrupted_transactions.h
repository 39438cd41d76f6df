// What runs that did not finish leave behind: their file backups put back or dropped, and their
// packages settled, so that the database never forgets a package while files of it exist.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "package_library/database/package_states.h"

class package_database;

// True for the states a package has only while a transaction works on it: installing, upgrading,
// half-installed, removing and purging.
bool is_transaction_state(int state);

// Walks the backup folders ("<package>-<n>") left under the database's "tmp/backup". The backup of a
// package still in a transaction's state, or unpacked or half-configured (an unpack keeps its backup until
// the package is configured), is put back: every listed copy that exists is moved over its file (its
// folder made again), every file listed without a copy (created by the run) is deleted. A fresh
// installation, whose entry is not part of its backup, is then "Not-Installed": what it made is gone and
// what it replaced is back. The backup of a package in any other state belongs to a run that had finished
// (committed or restored) and is dropped. Each folder is then deleted, but for one whose copies could not
// all be put back, which stays with an error message. The packages whose backups were put back are read
// again from disk. The number of backups put back; reports failures as messages, never throws them.
std::size_t restore_interrupted_backups(package_database& database);

// After restore_interrupted_backups(): settles each package left in a transaction's state. One that
// never finished an unpack (see owns_installed_files()) has nothing of its own on disk: its hooks are
// deleted and its name returned, so that its entry goes without touching the files its index names
// (they were there before it). One whose installed files (configuration files and files other packages
// list aside) all exist is whole again and becomes "Installed". Any other is left as it is, for the
// clean-up to remove with purge_package_files(). Database errors of a package are reported and that
// package is kept as it is.
std::vector<std::string> settle_interrupted_packages(package_database& database);

// True when the files the package's index lists are its own: an unpack of it finished ("X-Unpack-Date" is
// set) and it is neither "Not-Installed" (nothing of it is left) nor "Config-Files" (what is left are the
// user's configuration files). Throws the database's errors.
bool owns_installed_files(package_database& database, const std::string& package);

// Removes what the package's index lists, as a purge would: every file but those another package lists
// and the configuration files the user changed (a configuration file goes only when it holds what the
// package's "md5sums" give for it; its ".zodu-new" and ".zodu-old" copies go), then its folders left empty,
// last first, then its hooks; names that would leave the installation are reported and left alone. No
// script runs and the entry is not touched. The number of files deleted; throws the database's errors.
std::size_t purge_package_files(package_database& database, const std::string& package);

// What clean_up_packages() leaves to its caller, for each package that is not installed.
class package_cleanup {
public:
    virtual ~package_cleanup() = default;
    // Before the package's files go, while its entry still holds its fields (its own traces elsewhere).
    virtual void removing(const std::string& package, package_state_t state) = 0;
    // Its state could not be read: its entry goes all the same, with nothing else touched.
    virtual void unreadable(const std::string& package, const std::exception& error) = 0;
    // Deletes the package's database folder.
    virtual void delete_entry(const std::string& package) = 0;
};

// The clean-up before every transaction (and at start-up): restore_interrupted_backups(),
// settle_interrupted_packages(), then for each package that is not installed, in name order (but for one
// whose backup could not be put back whole, kept for the next clean-up): cleanup.removing(),
// purge_package_files() when it owns its files (a package never unpacked has none, one left with its
// configuration files only keeps them), cleanup.delete_entry(); the database then forgets it. So no
// package is forgotten while files of it exist, but for the configuration files left to the user. Errors of one package
// are reported and its entry deleted; throws what listing the packages throws.
void clean_up_packages(package_database& database, package_cleanup& cleanup);
