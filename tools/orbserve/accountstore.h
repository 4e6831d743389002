// Where orbserve checks a login: the accounts text file held as an index,
// an SQLite database, or a PostgreSQL database shared by a fleet of hosts.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class LoginCheck {
    Accepted,
    Refused,      // no such login, or another password
    Unavailable,  // the store can't answer now: the client is told the server is busy
};

// A line for the server's log about the store (never a digest).
using StoreNote = std::function<void(const std::string&)>;

class AccountStore {
public:
    virtual ~AccountStore() = default;
    // Checks the password digest a client sent for a login, in constant time
    // over the digest.
    virtual LoginCheck check(const std::string& login, const std::string& digest) = 0;
    // Whether a check may wait on something outside the process (a
    // database); a store held in memory is asked on the request's thread.
    virtual bool mayWait() const { return true; }
    // Whether the store is a file of this host whose waits are bounded by
    // the wait given (a lock held by a writer): its checks are made on the
    // request's thread while it answers promptly, and handed over to
    // threads of their own once it does not.
    virtual bool local() const { return false; }
    virtual void boundWait(std::chrono::milliseconds) {}
};

// The store a --accounts value names: "sqlite:PATH", "postgresql://..." (or
// "postgres://..."), or the path of a text file; empty means ROOT/accounts.db
// when it exists, else ROOT/accounts. Null with the reason in error.
std::unique_ptr<AccountStore> openAccountStore(const std::string& spec, const std::string& root, StoreNote note,
                                               std::string* error);

// orbserve accounts add LOGIN PASSWORD | remove LOGIN | list | import FILE,
// on the database spec names (default ROOT/accounts.db). Returns the exit
// status; messages go to out and err.
int accountsCommand(const std::string& spec, const std::string& root, const std::vector<std::string>& args,
                    std::FILE* in, std::FILE* out, std::FILE* err);
