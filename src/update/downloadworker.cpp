/*
 * Runs one download job on a worker thread through libcurl, which is loaded at run time.
 * runDownload() builds the request URL for the job's kind and drives it with perform(). The
 * Transfer callbacks feed each arriving byte to an AnswerReader and watch for cancelling, stalls
 * and the deadline. Afterwards the reader's status is mixed with libcurl's result and the HTTP
 * code. A question answered yes repeats the loop with a new kind on the same handles. Downloaded
 * code must pass signature verification, and a failed answer's file is deleted before the outcome
 * returns.
 */
#include "update/downloadworker.h"

#include "logopak/logomodule.h"
#include "platform/latelibrary.h"
#include "platform/oledate.h"
#include "update/answerreader.h"
#include "update/protocol.h"
#include "update/signature.h"
#include "update/updatestatus.h"


#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

// This is the longest one curl_multi_poll waits. The loop therefore returns to curl_multi_perform
// at least this often, even when no socket is ready.
constexpr long kPollMs = 50;

using Clock = std::chrono::steady_clock;

// libcurl is opened with the first download, not linked: the program starts
// without it and the two dozen libraries it brings.
struct CurlApi {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_reset) easyReset = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_multi_init) multiInit = nullptr;
    decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&curl_multi_perform) multiPerform = nullptr;
    decltype(&curl_multi_poll) multiPoll = nullptr;
    decltype(&curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    bool ok = false;
};

// The library, initialised once; nullptr when it can't be loaded.
const CurlApi* curlApi()
{
    // The lambda succeeds only when every symbol resolves and curl_global_init returns CURLE_OK.
    // The && chain stops at the first missing symbol.
    const CurlApi& api = lateTable<CurlApi>("libcurl.so.4", [](const LateLibrary& lib, CurlApi& t) {
        return lib.get(t.globalInit, "curl_global_init") && lib.get(t.easyInit, "curl_easy_init")
            && lib.get(t.easyReset, "curl_easy_reset") && lib.get(t.easySetopt, "curl_easy_setopt")
            && lib.get(t.easyGetinfo, "curl_easy_getinfo") && lib.get(t.easyCleanup, "curl_easy_cleanup")
            && lib.get(t.multiInit, "curl_multi_init") && lib.get(t.multiAddHandle, "curl_multi_add_handle")
            && lib.get(t.multiRemoveHandle, "curl_multi_remove_handle")
            && lib.get(t.multiPerform, "curl_multi_perform") && lib.get(t.multiPoll, "curl_multi_poll")
            && lib.get(t.multiInfoRead, "curl_multi_info_read")
            && lib.get(t.multiCleanup, "curl_multi_cleanup") && lib.get(t.slistAppend, "curl_slist_append")
            && lib.get(t.slistFreeAll, "curl_slist_free_all")
            && t.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    });
    // Callers test for nullptr instead of looking at a table that may be half filled.
    return api.ok ? &api : nullptr;
}

// The transport's side of an answer: libcurl's callbacks, the HTTP status and
// the stall clock, which restarts with every byte that arrives.
struct Transfer {
    Transfer(AnswerReader& reader, DownloadHost& host, const CurlApi* api, CURL* easy)
        : reader(reader), host(host), api(api), easy(easy)
    {
    }
    AnswerReader& reader;
    DownloadHost& host;
    const CurlApi* api;
    CURL* easy;
    Clock::time_point started = Clock::now();
    Clock::time_point lastByte = Clock::now();
    curl_off_t lastCount = 0;
    // Both limits are defaults; runDownload() overwrites them with the job's stallSeconds and
    // deadlineSeconds.
    std::chrono::seconds stallLimit{30};
    std::chrono::seconds deadline{kTransferDeadlineSeconds};
    bool statusChecked = false;

    // This is libcurl's write callback, which always gets an element size of 1, so the last count
    // is the byte count. Returning less than that makes libcurl abort with a write error. That is
    // how a refused status, a reader failure and a message or question that needs no more bytes
    // end the transfer.
    static size_t write(char* data, size_t, size_t size, void* self)
    {
        auto* transfer = static_cast<Transfer*>(self);
        if (size > 0)
            transfer->lastByte = Clock::now();
        // The response code is known once body bytes arrive, so it is read on the first call only.
        if (!transfer->statusChecked) {
            transfer->statusChecked = true;
            // Only a 200 answer is the server's: the body of an error page
            // or a redirect is never acted on, however it looks.
            long code = 0;
            transfer->api->easyGetinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
            if (code != 200) {
                transfer->reader.refuse(kStatusLoadError);
                return 0;
            }
        }
        return transfer->reader.take(data, size);
    }

    // This is libcurl's progress callback, where received is the byte count so far. A nonzero
    // return aborts the transfer, and the reader's flags then tell endStatus() why.
    static int progressCallback(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
    {
        auto* transfer = static_cast<Transfer*>(self);
        if (transfer->host.cancelRequested()) {
            transfer->reader.cancelled = true;
            return 1;
        }
        Clock::time_point now = Clock::now();
        // Any change in the count restarts the stall clock. With a 30-second limit, a transfer
        // that receives nothing for 30 seconds is marked stalled.
        if (received != transfer->lastCount) {
            transfer->lastCount = received;
            transfer->lastByte = now;
        } else if (now - transfer->lastByte >= transfer->stallLimit) {
            transfer->reader.stalled = true;
            return 1;
        }
        // A byte now and then keeps the stall clock quiet, not this one.
        if (now - transfer->started >= transfer->deadline) {
            transfer->reader.stalled = true;
            return 1;
        }
        return 0;
    }
};

// The version of the code a downloaded file would replace.
std::uint32_t installedVersion(int kind)
{
    if (kind == kRequestInstaller)
        return std::uint32_t(kProgramVersion);
    // The version is 0 when no logo module is loaded or its version is not positive.
    LogoModule module;
    return module.module && module.version > 0 ? std::uint32_t(module.version) : 0;
}

// Owns the handles for one runDownload() call. The destructor takes the easy handle out of the
// multi handle before cleaning up either.
struct CurlHandles {
    const CurlApi* api = nullptr;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    ~CurlHandles()
    {
        if (multi && easy)
            api->multiRemoveHandle(multi, easy);
        if (easy)
            api->easyCleanup(easy);
        if (multi)
            api->multiCleanup(multi);
    }
};

// Runs one request to its end; the transfer result.
CURLcode perform(CurlHandles& curl)
{
    // curl_multi_perform sets running to 0 once the transfer is over. A multi-level error becomes
    // CURLE_FAILED_INIT, which connectionFailure() counts as a connection failure.
    curl.api->multiAddHandle(curl.multi, curl.easy);
    CURLcode result = CURLE_OK;
    int running = 1;
    while (running) {
        if (curl.api->multiPerform(curl.multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running && curl.api->multiPoll(curl.multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
    }
    int left = 0;
    // The finished transfer's own result comes from its DONE message. Without one, result keeps
    // the value set by the loop.
    while (CURLMsg* msg = curl.api->multiInfoRead(curl.multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl.easy)
            result = msg->data.result;
    }
    curl.api->multiRemoveHandle(curl.multi, curl.easy);
    return result;
}

bool connectionFailure(CURLcode code)
{
    // These are libcurl results that mean no usable connection was made. runDownload() maps them
    // to a connection error, but only when no header had arrived.
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
        return true;
    default:
        return false;
    }
}

void dayParts(double date, int& year, int& month, int& day)
{
    DateParts parts;
    // A date that won't convert yields default DateParts, not an error.
    if (!partsFromOleDate(date, parts))
        parts = DateParts{};
    year = parts.year;
    month = parts.month;
    day = parts.day;
}

QByteArray requestPath(const DownloadJob& job, int kind)
{
    // A check request carries the loaded logo module's version, or 0 without a module.
    if (kind == kRequestCheck) {
        LogoModule module;
        return checkRequestPath(module.module ? module.version : 0);
    }
    if (kind == kRequestInstaller || kind == kRequestLogos)
        return fileRequestPath(job.view);
    // A data request carries the stamp of the category file already on disk. With a positive
    // dayCount it asks for firstDay to lastDay; otherwise both ends are today.
    DataRequest r;
    r.view = job.view;
    r.stamp = readDataStamp(dataFolderFile(job.dataFolder, QString::fromLatin1(categoryFileName(job.view))));
    r.login = job.login;
    r.pass = job.pass;
    double first = job.dayCount > 0 ? job.firstDay : job.today;
    double last = job.dayCount > 0 ? job.lastDay : job.today;
    dayParts(first, r.fromYear, r.fromMonth, r.fromDay);
    dayParts(last, r.toYear, r.toMonth, r.toDay);
    return dataRequestPath(r);
}

}  // namespace

bool DownloadOutcome::finished() const
{
    return status == kStatusLoaded;
}

QString dataFolderFile(const QString& folder, const QString& name)
{
    // For example, "/data" and "/data/" both give "/data/x" for "x".
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

DownloadOutcome runDownload(const DownloadJob& job, DownloadHost& host)
{
    if (job.startDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(job.startDelayMs));
    DownloadOutcome outcome;
    int kind = job.kind;
    host.status(kStatusLoading);
    CurlHandles curl;
    curl.api = curlApi();
    if (curl.api) {
        curl.easy = curl.api->easyInit();
        curl.multi = curl.api->multiInit();
    }
    // Without the library or either handle, the job ends as a connection error that the host has
    // already been told of.
    if (!curl.easy || !curl.multi) {
        outcome.status = kStatusConnectionError;
        host.status(outcome.status);
        return outcome;
    }

    const QByteArray agent(kAgentName);
    // HTTP/1.0's way of asking for an answer from the origin, not a cache.
    curl_slist* headers = curl.api->slistAppend(nullptr, "Pragma: no-cache");
    // Each pass is one request with a fresh reader and transfer on the same handles. The loop runs
    // a second time only when a question is answered yes.
    for (;;) {
        AnswerReader answer(host, job.dataFolder, kind, job.view);
        Transfer transfer(answer, host, curl.api, curl.easy);
        transfer.stallLimit = std::chrono::seconds(job.stallSeconds);
        transfer.deadline = std::chrono::seconds(job.deadlineSeconds);
        QByteArray url = job.server.toUtf8() + requestPath(job, kind);

        CURL* e = curl.easy;
        // The reset clears every option of the previous pass before this pass sets its own.
        curl.api->easyReset(e);
        curl.api->easySetopt(e, CURLOPT_URL, url.constData());
        curl.api->easySetopt(e, CURLOPT_HTTPGET, 1L);
        curl.api->easySetopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
        curl.api->easySetopt(e, CURLOPT_USERAGENT, agent.constData());
        curl.api->easySetopt(e, CURLOPT_HTTPHEADER, headers);
        // An empty proxy turns proxy use off, and NOPROXY "*" exempts every host, so the request
        // always goes direct.
        curl.api->easySetopt(e, CURLOPT_PROXY, "");  // direct access
        curl.api->easySetopt(e, CURLOPT_NOPROXY, "*");
        curl.api->easySetopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are not followed; their non-200 code is refused instead.
        curl.api->easySetopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        // This keeps libcurl from using signals for its timeouts, which a worker thread needs.
        curl.api->easySetopt(e, CURLOPT_NOSIGNAL, 1L);
        curl.api->easySetopt(e, CURLOPT_TCP_NODELAY, 1L);  // no request waits on a delayed ack
        curl.api->easySetopt(e, CURLOPT_CONNECTTIMEOUT, long(job.stallSeconds));
        curl.api->easySetopt(e, CURLOPT_WRITEFUNCTION, &Transfer::write);
        curl.api->easySetopt(e, CURLOPT_WRITEDATA, &transfer);
        curl.api->easySetopt(e, CURLOPT_NOPROGRESS, 0L);
        curl.api->easySetopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::progressCallback);
        curl.api->easySetopt(e, CURLOPT_XFERINFODATA, &transfer);

        CURLcode result = perform(curl);
        // The transport's verdict counts only for an answer that didn't end by itself.
        int transportStatus = -1;
        // CURLE_OPERATION_TIMEDOUT is not in connectionFailure()'s list, so it takes the second
        // branch. A connect time of 0 means no connection was ever made.
        if (result != CURLE_OK && !answer.headerDone() && connectionFailure(result)) {
            transportStatus = kStatusConnectionError;
        } else if (result == CURLE_OPERATION_TIMEDOUT) {
            curl_off_t connected = 0;
            curl.api->easyGetinfo(e, CURLINFO_CONNECT_TIME_T, &connected);
            transportStatus = connected == 0 ? kStatusConnectionError : kStatusLoadError;
        }
        // The code is checked again here because the write callback runs only when body bytes
        // arrive. A non-200 answer with no body would otherwise go unseen. A code of 0 means no
        // answer came.
        long httpStatus = 0;
        curl.api->easyGetinfo(e, CURLINFO_RESPONSE_CODE, &httpStatus);
        if (httpStatus != 0 && httpStatus != 200)
            answer.refuse(kStatusLoadError);
        int status = answer.endStatus(transportStatus);
        if (answer.headerDone()) {
            outcome.answerType = answer.header().type;
            outcome.answerCode = answer.header().code;
        }

        // Codes reaching here are 1 to 3, since takeHeader() turns code 0 into a site-down
        // failure. Entry 0 is therefore never shown, and code 3 gets the warning icon.
        if (status == kStatusLoaded && answer.act() == AnswerReader::Act::Message) {
            static const char16_t* const texts[] = {u"", u"Обновлений нет", u"У Вас актуальная версия базы",
                                                    u"Данные для Вашей подписки отсутствуют"};
            host.message(QString::fromUtf16(texts[answer.header().code]),
                         answer.header().code == 3 ? MessageIcon::Warning : MessageIcon::Information);
            outcome.updateMode = 0;
        } else if (status == kStatusLoaded && answer.act() == AnswerReader::Act::Question) {
            bool yes = host.question(answer.header().code == 0 ? QStringLiteral("Вышла новая версия ORB. Обновить?")
                                                             : QStringLiteral("Обновить файл иконок?"));
            // Yes switches the kind to the installer for code 0 or the logo module for code 1, and
            // runs the loop again.
            if (yes && !host.cancelRequested()) {
                kind = answer.header().code == 0 ? kRequestInstaller : kRequestLogos;
                continue;
            }
            // A yes given while a cancel was requested ends the job as cancelled. A no still
            // counts as loaded.
            if (yes)
                status = kStatusCancelled;
            outcome.updateMode = 0;
        } else if (status == kStatusLoaded) {
            // The file is closed before verification, which reads it by name.
            answer.closeTarget();
            if (answer.header().type == 2) {
                // Downloaded code counts only once its signature verified, for
                // the kind asked for and newer than what is installed.
                SignedKind signedKind = kind == kRequestInstaller ? SignedKind::Installer : SignedKind::LogoModule;
                if (verifySignedFile(answer.target(), job.trustedKeys, signedKind, installedVersion(kind)) !=
                    SignatureCheck::Good)
                    status = kStatusLoadError;
            }
            if (status == kStatusLoaded) {
                // Data gives mode 1, the installer mode 2 and the logo module mode 3. For example,
                // type 2 with code 1 gives 3.
                outcome.updateMode = answer.header().type == 3 ? 1 : answer.header().code == 0 ? 2 : 3;
                // Progress is reported as complete at the full body size.
                host.progress(qint64(answer.header().bodySize()));
            }
        }
        if (status != kStatusLoaded) {
            // A partly written or unverified file is deleted, and progress goes back to 0.
            if (!answer.target().isEmpty()) {
                answer.deleteTarget();
                host.progress(0);
            }
            outcome.updateMode = 0;
        }
        outcome.status = status;
        break;
    }
    // libcurl reads the header list during each transfer, so it is freed only after the loop.
    curl.api->slistFreeAll(headers);
    return outcome;
}
