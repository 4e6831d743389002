/*
 * Answers login checks against accounts kept in a text file, an SQLite database or PostgreSQL, and
 * writes accounts into the two databases for the accounts command. openAccountStore picks the
 * store from a spec: a PostgreSQL URL, sqlite:PATH, a plain path to a text file, or, for an empty
 * spec, accounts.db under the root when it exists and otherwise the text file accounts there. Each
 * store's check parses the client's hex MD5 digest, looks the login up and compares through
 * verdict, so absent logins and malformed digests take the same comparison. FailureNotes turns a
 * run of failures into one note when it starts and one when it ends. The databases keep a random
 * salt per login and a SHA-256 of salt plus digest, while the text file keeps digests as written;
 * accountsCommand drives an Admin through begin, put and commit, or through remove or list.
 */
#include "accountstore.h"

#include <libpq-fe.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <malloc.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "request.h"

namespace {

// Bound on a login's bytes, shared by the query guard, the text index and the admin commands; 256
// also fits the 16-bit size field of an index entry.
constexpr std::size_t kMaxLogin = 256;

using Digest = std::array<unsigned char, 16>;
using Hash = std::array<unsigned char, 32>;
using Salt = std::array<unsigned char, 16>;

// The value of one hex digit, or -1 for any other character, which parseDigest turns into a failed
// parse.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The 32 hex digits of an MD5 digest, in either case.
bool parseDigest(const std::string& text, Digest& digest)
{
    if (text.size() != 32)
        return false;
    bool ok = true;
    // Every pair is decoded even after a bad digit, so a malformed digest costs the same loop;
    // masking with 15 keeps -1 from spilling into the byte. Example: "4g" gives hi 4 and lo -1, so
    // the byte is 0x4f and ok is false, and the byte is never trusted.
    for (std::size_t i = 0; i < 16; ++i) {
        int hi = hexValue(text[2 * i]), lo = hexValue(text[2 * i + 1]);
        ok &= hi >= 0 && lo >= 0;
        digest[i] = static_cast<unsigned char>((hi & 15) << 4 | (lo & 15));
    }
    return ok;
}

// The databases keep a salted hash of the digest, never the digest, which
// is all a client needs to log in.
// Fetched once: naming the digest at each hash makes OpenSSL look it up
// again under its global lock, which the engine's threads then queue for.
const EVP_MD* sha256()
{
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

// SHA-256 over the 16 salt bytes followed by the 16 digest bytes. The database rows keep this
// value, and check recomputes it from the client's digest so it can compare.
Hash saltedHash(const Salt& salt, const Digest& digest)
{
    Hash out{};
    unsigned int size = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, sha256(), nullptr);
    EVP_DigestUpdate(ctx, salt.data(), salt.size());
    EVP_DigestUpdate(ctx, digest.data(), digest.size());
    EVP_DigestFinal_ex(ctx, out.data(), &size);
    EVP_MD_CTX_free(ctx);
    return out;
}

// An absent login is compared with a stored hash of the same size made up
// at start, so it costs what a present one does.
const unsigned char* dummyHash()
{
    // Drawn once, on the first call, and then reused for every absent login.
    static const Hash dummy = [] {
        Hash h{};
        RAND_bytes(h.data(), int(h.size()));
        return h;
    }();
    return dummy.data();
}

// Compares without leaking where a difference lies; unknown logins and
// malformed digests cost the same comparison.
LoginCheck verdict(bool found, bool digestOk, const unsigned char* stored, const unsigned char* given, std::size_t size)
{
    // The comparison runs whether or not the login was found, and found and digestOk are only
    // combined afterwards. Example: an unknown login compares its digest against the random bytes,
    // and even an equal result is Refused because found is false.
    bool same = CRYPTO_memcmp(found ? stored : dummyHash(), given, size) == 0;
    return found && digestOk && same ? LoginCheck::Accepted : LoginCheck::Refused;
}

// Why a login can't be one, or null.
const char* loginFault(const std::string& login)
{
    // Checks run in this order, so the first fault found becomes the message. These are the rules
    // for writing accounts with add and import, and they are stricter than askable, which only
    // guards queries.
    if (login.empty())
        return "a login is not empty";
    if (login.size() > kMaxLogin)
        return "a login is at most 256 bytes";
    if (!validUtf8(login))
        return "a login is UTF-8 text";
    // Bytes at or below space cover NUL, tab, CR and LF, and ':' separates the fields of a text
    // line; bytes of multibyte UTF-8 are 0x80 or above and pass.
    for (unsigned char c : login)
        if (c <= ' ' || c == 0x7f || c == ':' || c == '\\')
            return "a login has no blanks, control bytes, ':' or '\\'";
    return nullptr;
}

bool validLogin(const std::string& login)
{
    return loginFault(login) == nullptr;
}

// What no store is asked about: a client's login that can't be one (not
// UTF-8, a NUL, too long) is refused before any query.
bool askable(const std::string& login)
{
    // Looser than validLogin: blanks, ':' and backslash are let through, so a stored row with such
    // a login can still be found. An empty, overlong, NUL-bearing or non-UTF-8 login is refused
    // without touching a store.
    return !login.empty() && login.size() <= kMaxLogin && login.find('\0') == std::string::npos && validUtf8(login);
}

// Each "login:digest" line of an accounts file as the line and the place
// of its colon; CRLF ends, blank lines and # comments are passed over.
template <typename Each>
void forEachAccountLine(std::istream& in, Each each)
{
    // Only the first colon splits, so the digest part may hold more colons and is then refused by
    // parseDigest. A line with no colon is skipped silently here, unlike a bad digest, which the
    // callers count.
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t at = line.find(':');
        if (at != std::string::npos)
            each(line, at);
    }
}

template <typename Each>
bool readAccountsFile(const std::string& file, Each each)
{
    // Returns false only when the file can't be opened. The callback gets the login and the text
    // after the colon as separate strings.
    std::ifstream in(file);
    if (!in)
        return false;
    forEachAccountLine(in, [&](const std::string& line, std::size_t at) {
        each(line.substr(0, at), line.substr(at + 1));
    });
    return true;
}

// A failure is logged when it starts and when it ends, not per request.
class FailureNotes {
public:
    // Shared by a store's request threads. exchange lets exactly one thread write the note for
    // each change of state; eight threads failing at once give one "busy" note, and the first
    // success after them gives one recovery note.
    explicit FailureNotes(StoreNote note) : note_(std::move(note)) {}
    void failed(const std::string& what)
    {
        if (!failing_.exchange(true))
            note_(what + "; logins are answered \"busy\" until it answers");
    }
    void recovered(const std::string& what)
    {
        if (failing_.exchange(false))
            note_(what);
    }
    // Unconditional, for things worth saying on every reload, such as a count of bad lines.
    void note(const std::string& what) { note_(what); }

private:
    StoreNote note_;
    std::atomic<bool> failing_{false};
};

// The text file, held as a compact sorted index and read again off the
// request path when it changes on disk: a new index is swapped in only once
// the file stayed the same while it was read whole; a file gone or
// unreadable makes logins "busy" until it is back.
class FileStore : public AccountStore {
public:
    // The first load runs here, on the constructing thread, and skips the keep-still round, so a
    // readable file answers from the start. The watcher then polls every 500 ms and releases
    // stopMutex_ around reload, so the destructor is not held up for a whole read.
    FileStore(std::string file, StoreNote note) : file_(std::move(file)), notes_(std::move(note))
    {
        reload(true);
        watcher_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(stopMutex_);
            while (!stopCv_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stop_; })) {
                lock.unlock();
                reload(false);
                lock.lock();
            }
        });
    }
    // stop_ is set under the mutex that the watcher's wait checks it under, so the wakeup can't be
    // missed. join waits for any reload in progress before the members go.
    ~FileStore() override
    {
        {
            std::lock_guard<std::mutex> lock(stopMutex_);
            stop_ = true;
        }
        stopCv_.notify_all();
        watcher_.join();
    }
    // check only reads the index in memory and takes a short lock, with no disk access.
    bool mayWait() const override { return false; }
    LoginCheck check(const std::string& login, const std::string& digestText) override
    {
        // The index is copied out under the lock and used afterwards, so a reload that swaps in a
        // new one can't free it during this check; the old index dies with its last reader.
        std::shared_ptr<const Index> index;
        {
            std::lock_guard<std::mutex> lock(indexMutex_);
            index = index_;
        }
        // No index means the file is gone or was unreadable on the last poll, so the answer is
        // Unavailable.
        if (!index)
            return LoginCheck::Unavailable;
        Digest digest{};
        const bool digestOk = parseDigest(digestText, digest);
        // A login that can't be asked about is treated as absent rather than refused outright, so
        // it still takes the same comparison.
        const Digest* stored = askable(login) ? index->find(login) : nullptr;
        // The same comparison for an absent login, against a made-up digest.
        Hash given{}, kept{};
        std::memcpy(given.data(), digest.data(), digest.size());
        // The text file keeps raw digests, so 16 bytes are compared, and for an absent login 16
        // bytes of the dummy hash stand in for the stored digest. Hash is used only as a buffer.
        std::memcpy(kept.data(), stored ? stored->data() : dummyHash(), 16);
        return verdict(stored != nullptr, digestOk, kept.data(), given.data(), 16);
    }

private:
    // Logins in one block of text, with their digests, sorted: a third of
    // the memory of a hash map of strings.
    struct Index {
        // Names its login by offset and length into text rather than as a string. at is 32-bit and
        // size is 16-bit; only logins of at most kMaxLogin bytes are added, so size always holds
        // them.
        struct Entry {
            std::uint32_t at;
            std::uint16_t size;
            Digest digest;
        };
        std::string text;
        std::vector<Entry> entries;
        std::string_view login(const Entry& e) const { return std::string_view(text).substr(e.at, e.size); }
        // A binary search over entries sorted by login bytes. After reload's dedup each login has
        // one entry, so the first entry not less than the login is the only candidate.
        const Digest* find(std::string_view login) const
        {
            auto it = std::lower_bound(entries.begin(), entries.end(), login,
                                       [this](const Entry& e, std::string_view l) { return this->login(e) < l; });
            return it != entries.end() && this->login(*it) == login ? &it->digest : nullptr;
        }
    };
    using Key = std::tuple<dev_t, ino_t, off_t, time_t, long, time_t, long>;
    // Device, inode, size and both modification and change times to the nanosecond. A file
    // replaced (new inode), written in place (size or mtime) or otherwise touched (ctime) gives a
    // new key.
    static Key keyOf(const struct stat& info)
    {
        return {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ctim.tv_sec,
                info.st_ctim.tv_nsec};
    }

    // Dropping the index makes check answer Unavailable. Clearing loaded_ stops reload from
    // skipping the file as already seen once it is back.
    void unavailable(const std::string& why)
    {
        {
            std::lock_guard<std::mutex> lock(indexMutex_);
            index_.reset();
        }
        loaded_ = false;
        notes_.failed("accounts: " + file_ + ": " + why);
    }

    // On each round: stat the file, and return if it is loaded and unchanged. A new key is first
    // only remembered in pending_ and is read on the next round only if stat gives the same key
    // again. Example: an edit seen at one poll sets pending_; 500 ms later the same key leads to a
    // read, while a key that changed again only replaces pending_.
    void reload(bool first)
    {
        struct stat info{};
        if (::stat(file_.c_str(), &info) != 0)
            return unavailable(std::strerror(errno));
        const Key key = keyOf(info);
        if (loaded_ && key == seen_)
            return;
        // A file being written is read once it has kept still for a round.
        if (!first && key != pending_) {
            pending_ = key;
            return;
        }
        std::ifstream in(file_);
        if (!in)
            return unavailable(std::strerror(errno));
        // Logins are answered from the old index while the new one is
        // built; both are compact, so the peak stays below what one index
        // of strings in a map took.
        auto index = std::make_shared<Index>();
        // Lines with an empty login, a login over kMaxLogin bytes, or text after the colon that
        // isn't 32 hex digits are counted as bad and left out. Lines without a colon are not
        // counted.
        std::size_t bad = 0;
        forEachAccountLine(in, [&](const std::string& line, std::size_t at) {
            Digest digest{};
            if (at == 0 || at > kMaxLogin || !parseDigest(line.substr(at + 1), digest)) {
                ++bad;
                return;
            }
            // The entry records where the login will start in text before the login is appended;
            // only the login goes into text, and the digest is kept as bytes.
            index->entries.push_back({std::uint32_t(index->text.size()), std::uint16_t(at), digest});
            index->text.append(line, 0, at);
        });
        // Only a real stream failure counts here; reaching the end of the file sets eof and fail,
        // which is the normal way the loop ends.
        if (in.bad())
            return unavailable("read error");
        struct stat after{};
        // A key that moved during the read throws the new index away. Clearing pending_ makes the
        // next round treat whatever it sees as new, so that round waits again before reading.
        if (::stat(file_.c_str(), &after) != 0 || keyOf(after) != key) {
            pending_ = {};
            return;  // changed while read: read again when it keeps still
        }
        index->text.shrink_to_fit();
        index->entries.shrink_to_fit();
        // stable_sort keeps lines for the same login in file order, which the dedup below needs so
        // that the last line wins.
        std::stable_sort(index->entries.begin(), index->entries.end(),
                  [&](const Index::Entry& a, const Index::Entry& b) { return index->login(a) < index->login(b); });
        // The last line of a login wins, as it did in a map.
        auto last = std::unique(index->entries.rbegin(), index->entries.rend(),
                                [&](const Index::Entry& a, const Index::Entry& b) {
                                    return index->login(a) == index->login(b);
                                });
        // unique on reverse iterators keeps, from each run of one login, the entry met first from
        // the back, which is the last in file order. It packs the kept entries at the vector's
        // end, and last.base() marks their start. Example: lines a, a, b give entries a1 a2 b,
        // which become a2 b.
        index->entries.erase(index->entries.begin(), last.base());
        if (bad)
            notes_.note("accounts: " + std::to_string(bad) + " lines of " + file_ + " have no 32-digit digest");
        {
            std::lock_guard<std::mutex> lock(indexMutex_);
            index_ = std::move(index);
        }
        ::malloc_trim(0);  // the old index's memory goes back
        // seen_ moves only after a successful swap, so a failed or interrupted read is tried
        // again.
        seen_ = key;
        loaded_ = true;
        notes_.recovered("accounts: " + file_ + " is read again");
    }

    std::string file_;
    FailureNotes notes_;
    std::mutex indexMutex_;
    std::shared_ptr<const Index> index_;
    // loaded_, seen_ and pending_ are used only by reload, which runs on the constructing thread
    // before the watcher starts and on the watcher alone afterwards.
    bool loaded_ = false;
    Key seen_{}, pending_{};
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    bool stop_ = false;
    std::thread watcher_;
};

// A pool of connections of one kind: a request takes one, or waits its turn.
// A slot given back goes straight to the longest waiter, so under load no
// request is overtaken again and again (that was the tail of the latency).
template <typename Conn>
class Pool {
public:
    // free_ counts slots not taken. No connections exist at first, so the first takes return null
    // and their callers connect.
    explicit Pool(std::size_t size) : free_(size) {}
    // A slot is handed out at once only when one is free and nobody is queued, so a newcomer can't
    // pass a waiter. Otherwise the caller queues a Waiter on its own stack and sleeps until give
    // fills it.
    std::unique_ptr<Conn> take()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (free_ > 0 && waiters_.empty()) {
            --free_;
            if (idle_.empty())
                return nullptr;  // the caller opens one
            std::unique_ptr<Conn> c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
        Waiter me;
        waiters_.push_back(&me);
        me.cv.wait(lock, [&me] { return me.granted; });
        // The connection granted may be null, when the previous holder gave its slot back without
        // a live connection; the caller then opens one as on the fast path.
        return std::move(me.conn);
    }
    // Each take must be matched by one give, with a connection or null, or the slot is lost. A
    // waiter receives the slot directly, so free_ stays unchanged while the slot passes from
    // holder to holder.
    void give(std::unique_ptr<Conn> c)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!waiters_.empty()) {
            Waiter* next = waiters_.front();
            waiters_.pop_front();
            next->conn = std::move(c);
            next->granted = true;
            next->cv.notify_one();
            return;
        }
        ++free_;
        // A null give returns only the slot, so idle_ can hold fewer connections than free_
        // counts.
        if (c)
            idle_.push_back(std::move(c));
    }

private:
    // Lives on the taking thread's stack and is touched only under mutex_. give pops it before
    // waking it, and the waiter can't return until give releases the lock, so it outlives the
    // notify.
    struct Waiter {
        std::condition_variable cv;
        bool granted = false;
        std::unique_ptr<Conn> conn;
    };
    std::mutex mutex_;
    std::size_t free_;
    std::vector<std::unique_ptr<Conn>> idle_;
    std::deque<Waiter*> waiters_;
};

// WITHOUT ROWID stores the rows in the login key's own B-tree, so a lookup by login is a single
// tree search.
constexpr char kSqliteSchema[] =
    "CREATE TABLE IF NOT EXISTS accounts(login TEXT PRIMARY KEY, salt BLOB NOT NULL, hash BLOB NOT NULL) "
    "WITHOUT ROWID";

// A pooled read-only connection whose lookup is prepared once and reused by every check that holds
// it.
struct SqliteConn {
    sqlite3* db = nullptr;
    // The file as it was when opened: a database replaced or written over
    // outside SQLite (restored, synced, damaged) is opened afresh.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool same(const struct stat& info) const
    {
        return info.st_dev == device && info.st_ino == inode && info.st_size == size &&
               info.st_mtim.tv_sec == modified.tv_sec && info.st_mtim.tv_nsec == modified.tv_nsec;
    }
    sqlite3_stmt* find = nullptr;
    // The statement is finalized before its connection is closed; both calls accept null, so a
    // half-opened connection goes through the same teardown.
    ~SqliteConn()
    {
        sqlite3_finalize(find);
        sqlite3_close(db);
    }
};

class SqliteStore : public AccountStore {
public:
    // Eight slots: at most eight checks use the database at once, and a ninth caller waits in the
    // pool.
    SqliteStore(std::string file, StoreNote note) : file_(std::move(file)), notes_(std::move(note)), pool_(8)
    {
        // SQLite counts its memory under one global lock, which every
        // check of every thread would take; nothing here reads the count.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    }
    bool local() const override { return true; }
    // busyMs_ is read only in open, so the new wait applies to connections opened later, and
    // pooled ones keep theirs.
    void boundWait(std::chrono::milliseconds wait) override { busyMs_ = int(wait.count()); }
    LoginCheck check(const std::string& login, const std::string& digestText) override
    {
        if (!askable(login))
            return LoginCheck::Refused;
        std::unique_ptr<SqliteConn> c = pool_.take();
        std::string error;
        struct stat info{};
        // A pooled connection is dropped when the file can't be stat'ed or no longer matches, and
        // a fresh open then reports any stat error.
        if (c && (::stat(file_.c_str(), &info) != 0 || !c->same(info)))
            c.reset();
        if (!c)
            c = open(&error);
        LoginCheck result = LoginCheck::Unavailable;
        if (c) {
            // Reset before binding, so a statement left stepped by an earlier use starts over.
            sqlite3_reset(c->find);
            sqlite3_bind_text(c->find, 1, login.data(), int(login.size()), SQLITE_TRANSIENT);
            int rc = sqlite3_step(c->find);
            Digest digest{};
            // The digest is parsed after the lookup, whatever the lookup found, so the work is the
            // same for present and absent logins.
            const bool digestOk = parseDigest(digestText, digest);
            if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
                // A row whose salt or hash has the wrong length counts as absent. The zeroed salt
                // and stored hash then still go through saltedHash and the comparison.
                bool found = rc == SQLITE_ROW && sqlite3_column_bytes(c->find, 0) == 16 &&
                             sqlite3_column_bytes(c->find, 1) == 32;
                Salt salt{};
                Hash stored{};
                if (found) {
                    std::memcpy(salt.data(), sqlite3_column_blob(c->find, 0), 16);
                    std::memcpy(stored.data(), sqlite3_column_blob(c->find, 1), 32);
                }
                Hash given = saltedHash(salt, digest);
                result = verdict(found, digestOk, stored.data(), given.data(), 32);
            } else {
                error = sqlite3_errmsg(c->db);
                c.reset();  // opened afresh next time: the file may be mended
            }
            if (c)
                sqlite3_reset(c->find);
        }
        // The slot goes back even when c is null, keeping the pool's count right; the next taker
        // then opens afresh.
        pool_.give(std::move(c));
        // Any answer, accepted or refused, counts as the database answering again.
        if (result == LoginCheck::Unavailable)
            notes_.failed("accounts: " + file_ + ": " + error);
        else
            notes_.recovered("accounts: " + file_ + " answers again");
        return result;
    }

private:
    // The file is stat'ed before it is opened, so a file replaced between the two differs from the
    // recorded values and is reopened on a later check.
    std::unique_ptr<SqliteConn> open(std::string* error)
    {
        auto c = std::make_unique<SqliteConn>();
        struct stat info{};
        if (::stat(file_.c_str(), &info) != 0) {
            *error = std::strerror(errno);
            return nullptr;
        }
        c->device = info.st_dev;
        c->inode = info.st_ino;
        c->size = info.st_size;
        c->modified = info.st_mtim;
        // NOMUTEX is enough because the pool gives a connection to one thread at a time.
        int rc = sqlite3_open_v2(file_.c_str(), &c->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(c->db, busyMs_.load());
            // PERSISTENT matches the statement's life, which is that of the pooled connection.
            rc = sqlite3_prepare_v3(c->db, "SELECT salt, hash FROM accounts WHERE login = ?1", -1,
                                    SQLITE_PREPARE_PERSISTENT, &c->find, nullptr);
        }
        if (rc != SQLITE_OK) {
            *error = c->db ? sqlite3_errmsg(c->db) : sqlite3_errstr(rc);
            return nullptr;
        }
        return c;
    }

    std::string file_;
    FailureNotes notes_;
    Pool<SqliteConn> pool_;
    std::atomic<int> busyMs_{2000};
};

// Owns one libpq connection, finished when its holder drops it.
struct PgConn {
    PGconn* conn = nullptr;
    ~PgConn() { PQfinish(conn); }
};

// Run only by the admin side when it connects; the serving side prepares its query against the
// table as it finds it.
constexpr char kPgSchema[] =
    "CREATE TABLE IF NOT EXISTS accounts(login text PRIMARY KEY, salt bytea NOT NULL, hash bytea NOT NULL)";

// A connection with the login query prepared, or null with the reason.
std::unique_ptr<PgConn> pgConnect(const std::string& conninfo, bool prepare, std::string* error)
{
    auto c = std::make_unique<PgConn>();
    const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
    const char* values[] = {conninfo.c_str(), "3", "orbserve", nullptr};
    c->conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(c->conn) != CONNECTION_OK) {
        *error = PQerrorMessage(c->conn);
        return nullptr;
    }
    // Prepared statements belong to one session, so each pooled connection prepares orb_login
    // itself; the admin side connects without it.
    if (prepare) {
        PGresult* r = PQprepare(c->conn, "orb_login", "SELECT salt, hash FROM accounts WHERE login = $1", 1, nullptr);
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            *error = PQresultErrorMessage(r);
        PQclear(r);
        if (!ok)
            return nullptr;
    }
    return c;
}

// libpq messages end in a newline and may span lines, but notes and error output want one line.
// Example: "FATAL:  x\nDETAIL: y\n" becomes "FATAL:  x DETAIL: y".
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

class PgStore : public AccountStore {
public:
    // Two backends per core: more only queue on the same cores and stretch the
    // latency's tail (64 clients on 2 cores: p99 8 ms with 4, 12 ms with 8).
    static std::size_t poolSize() { return std::max(4u, 2 * std::thread::hardware_concurrency()); }
    // hardware_concurrency may report 0, and the pool then still gets 4 slots.
    PgStore(std::string conninfo, StoreNote note) : conninfo_(std::move(conninfo)), notes_(std::move(note)), pool_(poolSize())
    {
    }
    LoginCheck check(const std::string& login, const std::string& digestText) override
    {
        if (!askable(login))
            return LoginCheck::Refused;
        std::string error;
        LoginCheck result = LoginCheck::Unavailable;
        std::unique_ptr<PgConn> c = pool_.take();
        // A connection lost while the database restarted is tried once afresh.
        for (int attempt = 0; attempt < 2 && result == LoginCheck::Unavailable; ++attempt) {
            // The connect is skipped as "not reachable" while the last failure is under a second
            // old. A failed connect ends the attempts with its reason in error.
            if (!c && !(c = connect(&error)))
                break;
            const char* values[] = {login.c_str()};
            // resultFormat 1 asks for binary results, so the bytea columns arrive as raw bytes,
            // with lengths 16 and 32 rather than the length of their hex text.
            PGresult* r = PQexecPrepared(c->conn, "orb_login", 1, values, nullptr, nullptr, 1);
            if (PQresultStatus(r) == PGRES_TUPLES_OK) {
                Digest digest{};
                const bool digestOk = parseDigest(digestText, digest);
                // A primary-key lookup gives zero or one row. Anything but one row with well-sized
                // columns counts as absent and is still compared.
                bool found = PQntuples(r) == 1 && PQgetlength(r, 0, 0) == 16 && PQgetlength(r, 0, 1) == 32;
                Salt salt{};
                Hash stored{};
                if (found) {
                    std::memcpy(salt.data(), PQgetvalue(r, 0, 0), 16);
                    std::memcpy(stored.data(), PQgetvalue(r, 0, 1), 32);
                }
                Hash given = saltedHash(salt, digest);
                result = verdict(found, digestOk, stored.data(), given.data(), 32);
            } else {
                // When the result carries no message of its own, the connection's message is used
                // instead.
                error = PQresultErrorMessage(r);
                if (error.empty())
                    error = PQerrorMessage(c->conn);
                // Only a broken connection is given up and tried afresh; a
                // query's own error keeps it.
                if (PQstatus(c->conn) == CONNECTION_BAD)
                    c.reset();
                else
                    attempt = 2;
            }
            PQclear(r);
        }
        // After a broken connection, give gets null, so the slot returns and a later take
        // connects.
        pool_.give(std::move(c));
        if (result == LoginCheck::Unavailable)
            notes_.failed("accounts: PostgreSQL: " + oneLine(error));
        else
            notes_.recovered("accounts: PostgreSQL answers again");
        return result;
    }

private:
    // While the database is down each request tries at most once a second,
    // so a flood of requests does not become a flood of connection attempts.
    std::unique_ptr<PgConn> connect(std::string* error)
    {
        using Clock = std::chrono::steady_clock;
        // Times are raw steady_clock ticks kept in an atomic; 0 means no failure is pending.
        const auto now = Clock::now().time_since_epoch().count();
        const auto last = lastFailure_.load();
        // Example: a failure at tick T makes every connect before T plus one second return "not
        // reachable" without trying, and the first one after that tries for real.
        if (last && now - last < std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count()) {
            *error = "not reachable";
            return nullptr;
        }
        auto c = pgConnect(conninfo_, true, error);
        // A success clears the mark, and a failure restarts the second.
        lastFailure_ = c ? 0 : now;
        return c;
    }

    std::string conninfo_;
    FailureNotes notes_;
    Pool<PgConn> pool_;
    std::atomic<long long> lastFailure_{0};
};

bool startsWith(const std::string& s, const char* prefix)
{
    // rfind starting at position 0 can only match at the start, so this tests the prefix without
    // scanning the string.
    return s.rfind(prefix, 0) == 0;
}

std::string joined(const std::string& root, const char* name)
{
    // A slash is added only when root lacks one; an empty root gives the bare name, relative to
    // the working directory.
    return root.empty() || root.back() == '/' ? root + name : root + "/" + name;
}

// Writing to a database: the accounts commands.
class Admin {
public:
    virtual ~Admin() = default;
    virtual bool begin() = 0;
    virtual bool put(const std::string& login, const Digest& digest) = 0;
    virtual bool commit() = 0;
    virtual int remove(const std::string& login) = 0;  // rows removed, -1 on failure
    virtual bool list(std::FILE* out) = 0;
    // The message of a failure, which accountsCommand prints.
    std::string error;
};

void newSalt(Salt& salt)
{
    // A fresh random salt on each put, so equal passwords give different rows.
    RAND_bytes(salt.data(), int(salt.size()));
}

class SqliteAdmin : public Admin {
public:
    explicit SqliteAdmin(const std::string& file)
    {
        // A new database is the publisher's alone: it holds the accounts.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // O_EXCL makes the create succeed only when no file exists, so only a new database gets
        // mode 0600 and an existing one keeps its mode. SQLite then opens the empty file as a new
        // database.
        if (fd >= 0)
            ::close(fd);
        // The lock of a command running beside this one is waited for, from
        // the first statement on.
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
            sqlite3_busy_timeout(db_, 10000) != SQLITE_OK || !exec("PRAGMA journal_mode=WAL") || !exec(kSqliteSchema))
            fail();
    }
    ~SqliteAdmin() override
    {
        sqlite3_finalize(put_);
        sqlite3_close(db_);
    }
    bool ok() const { return error.empty(); }
    // IMMEDIATE takes the write lock at once, so a concurrent writer waits out the busy timeout at
    // BEGIN rather than partway through an import.
    bool begin() override { return exec("BEGIN IMMEDIATE"); }
    bool commit() override { return exec("COMMIT"); }
    bool put(const std::string& login, const Digest& digest) override
    {
        // Prepared on the first put and reused for every row of an import. INSERT OR REPLACE gives
        // the login a new salt and hash whether or not it existed.
        if (!put_ && sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO accounts(login, salt, hash) VALUES(?1, ?2, ?3)",
                                        -1, &put_, nullptr) != SQLITE_OK)
            return fail();
        Salt salt;
        newSalt(salt);
        Hash hash = saltedHash(salt, digest);
        sqlite3_reset(put_);
        sqlite3_bind_text(put_, 1, login.data(), int(login.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(put_, 2, salt.data(), int(salt.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(put_, 3, hash.data(), int(hash.size()), SQLITE_TRANSIENT);
        // fail returns false, so a failed step yields false with error set.
        return sqlite3_step(put_) == SQLITE_DONE || fail();
    }
    int remove(const std::string& login) override
    {
        sqlite3_stmt* s = nullptr;
        int removed = -1;
        if (sqlite3_prepare_v2(db_, "DELETE FROM accounts WHERE login = ?1", -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, login.data(), int(login.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_DONE)
                removed = sqlite3_changes(db_);
        }
        sqlite3_finalize(s);
        // Removing no row is not a failure: it returns 0, which accountsCommand reports as no such
        // account.
        if (removed < 0)
            fail();
        return removed;
    }
    bool list(std::FILE* out) override
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT login FROM accounts ORDER BY login", -1, &s, nullptr) != SQLITE_OK)
            return fail();
        int rc;
        // Logins are read as blobs with their byte length, so no login is cut at a NUL before
        // escapedControlBytes sees it.
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            std::fprintf(out, "%s\n",
                         escapedControlBytes(std::string_view(reinterpret_cast<const char*>(sqlite3_column_blob(s, 0)),
                                                              std::size_t(sqlite3_column_bytes(s, 0))))
                             .c_str());
        sqlite3_finalize(s);
        return rc == SQLITE_DONE || fail();
    }

private:
    bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail(); }
    // Keeps only the first message, so a later failure on the same handle doesn't hide the cause.
    // Without a handle, the open itself failed, which sqlite3_open_v2 does only for lack of
    // memory.
    bool fail()
    {
        if (error.empty())
            error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        return false;
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* put_ = nullptr;
};

class PgAdmin : public Admin {
public:
    // Connects without preparing the login query and creates the table if it is missing; a failed
    // create leaves its message in error, which ok reports.
    explicit PgAdmin(const std::string& conninfo)
    {
        c_ = pgConnect(conninfo, false, &error);
        if (c_)
            exec(kPgSchema);
    }
    bool begin() override
    {
        // Rows buffered by an earlier batch are dropped.
        rows_.clear();
        return exec("BEGIN");
    }
    // Rows go in by COPY: a million accounts are one statement, not a
    // million round trips.
    bool put(const std::string& login, const Digest& digest) override
    {
        Salt salt;
        newSalt(salt);
        Hash hash = saltedHash(salt, digest);
        // One row in COPY text format: fields separated by tabs, ended by a newline. The bytea
        // fields use the \x hex form, with the backslash doubled because COPY unescapes it.
        // Example: salt bytes 01 ab become \\x01ab in the stream. Logins arrive checked by
        // validLogin, which bars tabs, newlines and backslashes.
        rows_ += login + "\t\\\\x" + hex(salt.data(), salt.size()) + "\t\\\\x" + hex(hash.data(), hash.size()) + "\n";
        return true;
    }
    bool commit() override
    {
        // The batch goes into a temporary table dropped at commit and is then merged in one
        // INSERT. DISTINCT ON keeps one row per login because ON CONFLICT DO UPDATE can't touch
        // the same row twice in one statement.
        if (!exec("CREATE TEMP TABLE incoming(login text, salt bytea, hash bytea) ON COMMIT DROP"))
            return false;
        PGresult* r = PQexec(c_->conn, "COPY incoming FROM STDIN");
        bool ok = PQresultStatus(r) == PGRES_COPY_IN;
        PQclear(r);
        ok = ok && PQputCopyData(c_->conn, rows_.data(), int(rows_.size())) == 1 && PQputCopyEnd(c_->conn, nullptr) == 1;
        // After the copy end, PQgetResult gives the COPY's own result. The loop below drains any
        // further results so the connection can take the next command.
        r = PQgetResult(c_->conn);
        ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            error = oneLine(PQerrorMessage(c_->conn));
        PQclear(r);
        while ((r = PQgetResult(c_->conn)))
            PQclear(r);
        rows_.clear();
        return ok &&
               exec("INSERT INTO accounts SELECT DISTINCT ON (login) login, salt, hash FROM incoming "
                    "ON CONFLICT (login) DO UPDATE SET salt = EXCLUDED.salt, hash = EXCLUDED.hash") &&
               exec("COMMIT");
    }
    int remove(const std::string& login) override
    {
        const char* values[] = {login.c_str()};
        PGresult* r = PQexecParams(c_->conn, "DELETE FROM accounts WHERE login = $1", 1, nullptr, values, nullptr,
                                   nullptr, 0);
        // PQcmdTuples gives the affected-row count as text, such as "1" for one row deleted.
        int removed = PQresultStatus(r) == PGRES_COMMAND_OK ? std::atoi(PQcmdTuples(r)) : -1;
        if (removed < 0)
            error = oneLine(PQresultErrorMessage(r));
        PQclear(r);
        return removed;
    }
    bool list(std::FILE* out) override
    {
        PGresult* r = PQexec(c_->conn, "SELECT login FROM accounts ORDER BY login");
        bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok)
            error = oneLine(PQresultErrorMessage(r));
        for (int i = 0; ok && i < PQntuples(r); ++i)
            std::fprintf(out, "%s\n", escapedControlBytes(PQgetvalue(r, i, 0)).c_str());
        PQclear(r);
        return ok;
    }
    // False without a connection as well as after any failure.
    bool ok() const { return c_ && error.empty(); }

private:
    // Lowercase hex of n bytes, two digits per byte, for the \x bytea form.
    static std::string hex(const unsigned char* p, std::size_t n)
    {
        static const char digits[] = "0123456789abcdef";
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            s += digits[p[i] >> 4];
            s += digits[p[i] & 15];
        }
        return s;
    }
    bool exec(const char* sql)
    {
        PGresult* r = PQexec(c_->conn, sql);
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            error = oneLine(PQresultErrorMessage(r));
        PQclear(r);
        return ok;
    }
    std::unique_ptr<PgConn> c_;
    std::string rows_;
};

// The uppercase hex MD5 of a password, the form a client sends. add parses it straight back into
// the 16 bytes it stores.
std::string md5Hex(const std::string& text)
{
    unsigned char md[16];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), md, &size, EVP_md5(), nullptr);
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char b : md) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

}  // namespace

// Databases are chosen by scheme prefix, and anything else is taken as a text file path. With an
// empty spec, the choice is made once, here: accounts.db present now picks SQLite, and otherwise
// the text file accounts is watched even if it doesn't exist yet.
std::unique_ptr<AccountStore> openAccountStore(const std::string& spec, const std::string& root, StoreNote note,
                                               std::string* error)
{
    if (startsWith(spec, "postgresql://") || startsWith(spec, "postgres://"))
        return std::make_unique<PgStore>(spec, std::move(note));
    if (startsWith(spec, "sqlite:")) {
        // "sqlite:" is 7 bytes, so the rest is the path; sqlite:data/a.db gives data/a.db.
        std::string file = spec.substr(7);
        if (file.empty()) {
            *error = "sqlite: names no file";
            return nullptr;
        }
        return std::make_unique<SqliteStore>(file, std::move(note));
    }
    if (spec.empty()) {
        struct stat info{};
        const std::string db = joined(root, "accounts.db");
        if (::stat(db.c_str(), &info) == 0)
            return std::make_unique<SqliteStore>(db, std::move(note));
        return std::make_unique<FileStore>(joined(root, "accounts"), std::move(note));
    }
    return std::make_unique<FileStore>(spec, std::move(note));
}

int accountsCommand(const std::string& spec, const std::string& root, const std::vector<std::string>& args,
                    std::FILE* in, std::FILE* out, std::FILE* err)
{
    const std::string what = args.empty() ? std::string() : args[0];
    // The expected count of words including the verb: add LOGIN PASSWORD is 3, remove and import
    // take one more word, and list takes none. An unknown verb gives 0, which prints the usage.
    const std::size_t want = what == "add" ? 3 : what == "remove" || what == "import" ? 2 : what == "list" ? 1 : 0;
    if (!want || args.size() != want) {
        std::fprintf(err, "usage: orbserve accounts [--root DIR | --accounts sqlite:PATH|postgresql://...]\n"
                          "                add LOGIN PASSWORD|- | remove LOGIN | list | import FILE\n");
        return 2;
    }
    std::unique_ptr<Admin> admin;
    std::string where;
    if (startsWith(spec, "postgresql://") || startsWith(spec, "postgres://")) {
        auto pg = std::make_unique<PgAdmin>(spec);
        where = "PostgreSQL";
        if (!pg->ok()) {
            std::fprintf(err, "orbserve: accounts: %s: %s\n", where.c_str(), oneLine(pg->error).c_str());
            return 1;
        }
        admin = std::move(pg);
    } else if (spec.empty() || startsWith(spec, "sqlite:")) {
        where = spec.empty() ? joined(root, "accounts.db") : spec.substr(7);
        // An empty spec writes to accounts.db under the root and creates it if needed, even when
        // the server would be reading the text file.
        auto lite = std::make_unique<SqliteAdmin>(where);
        if (!lite->ok()) {
            std::fprintf(err, "orbserve: accounts: %s: %s\n", where.c_str(), lite->error.c_str());
            return 1;
        }
        admin = std::move(lite);
    } else {
        std::fprintf(err, "orbserve: accounts: %s is a text file: edit it, or name sqlite:PATH or postgresql://...\n",
                     spec.c_str());
        return 2;
    }

    bool ok = true;
    if (what == "add") {
        std::string password = args[2];
        if (password == "-") {
            // Read from standard input: a password on the command line is
            // visible to every user of the machine.
            char line[4096];
            // fgets reads at most 4095 bytes of one line. Trailing CRs and LFs are stripped, and
            // input that is empty or at end of file gives an empty password.
            password = std::fgets(line, sizeof line, in) ? line : "";
            while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
                password.pop_back();
        }
        Digest digest{};
        // add applies the strict loginFault rules and names the rule that failed.
        if (const char* fault = loginFault(args[1])) {
            std::fprintf(err, "orbserve: accounts: %s\n", fault);
            return 2;
        }
        // md5Hex always gives 32 valid digits, so the parse can't fail here.
        parseDigest(md5Hex(password), digest);
        ok = admin->begin() && admin->put(args[1], digest) && admin->commit();
    } else if (what == "remove") {
        int removed = admin->remove(args[1]);
        ok = removed >= 0;
        // A missing account exits 1 with its own message rather than the store's.
        if (removed == 0) {
            std::fprintf(err, "orbserve: accounts: no account %s\n", args[1].c_str());
            return 1;
        }
    } else if (what == "list") {
        ok = admin->list(out);
    } else {
        std::size_t count = 0, skipped = 0;
        // The whole import is one transaction: once a put fails, the rest of the lines are passed
        // over, and commit is reached only if every put succeeded.
        ok = admin->begin();
        bool readable = readAccountsFile(args[1], [&](const std::string& login, const std::string& text) {
            Digest digest{};
            if (!ok)
                return;
            // These are the lines that validLogin or parseDigest refuses; lines with no colon
            // never reach this callback and are not counted.
            if (!validLogin(login) || !parseDigest(text, digest)) {
                ++skipped;
                return;
            }
            ok = admin->put(login, digest);
            ++count;
        });
        // An unreadable file returns before commit, so the open transaction is never committed.
        if (!readable) {
            std::fprintf(err, "orbserve: accounts: can't read %s\n", args[1].c_str());
            return 1;
        }
        ok = ok && admin->commit();
        if (ok)
            std::fprintf(out, "%zu %s imported, %zu %s skipped\n", count, count == 1 ? "account" : "accounts", skipped,
                         skipped == 1 ? "line" : "lines");
    }
    if (!ok) {
        std::fprintf(err, "orbserve: accounts: %s: %s\n", where.c_str(), oneLine(admin->error).c_str());
        return 1;
    }
    return 0;
}
