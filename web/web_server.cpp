/*
 * Serves the page, the JSON API and the jobs' event streams over HTTP. web_server_open() stores
 * the configuration and binds the port; web_server_run() must follow it and blocks in the
 * io_context, which accepts connections and polls for an interrupt. Each connection served gets
 * its own thread with blocking reads and writes: connection_serve() reads a request, route()
 * checks and answers it, and a request for a job's events hands the socket to stream_serve(). The
 * configuration and the bound port are set before those threads exist and then only read, while
 * the table of uploads is shared under a lock.
 */
#include "web_server.h"

#include "platform_file.h"
#include "platform_interrupt.h"
#include "platform_names.h"
#include "rs232_ports.h"
#include "web_jobs.h"
#include "web_page.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

const char web_upload_folder[] = ".quorvantil-web-uploads";

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr char token_cookie[] = "quorvantil_token";
constexpr char token_header[] = "X-Quorvantil-Token";
// Connections served at once; more wait in the listen queue's stead closed.
constexpr int connections_most = 64;
// An event stream says something at least this often, so that a client
// gone away is noticed and its thread ends.
constexpr std::chrono::seconds stream_keep{15};

WebServerConfig config;
int bound_port = 0;
// Declared before the acceptor built on it: statics are destroyed in reverse order, so the
// acceptor goes while its io_context still exists.
asio::io_context io;
std::unique_ptr<tcp::acceptor> acceptor;
// Raised on the accepting thread and lowered on each connection's own, hence atomic.
std::atomic<int> connections{0};

// An entry is added only after its file is complete under its final name, so a request that finds
// one never meets a half-written file.
struct Upload {
    std::string path; // in web_upload_folder, a name of ours
    std::string shown; // the name the browser gave, shown only
    long long size = 0;
};
// Guards both uploads and next_upload, which several connection threads may want at once.
std::mutex uploads_lock;
std::map<std::string, Upload> uploads;
long long next_upload = 1;

// ---- answers ----

void headers_common(Response *response)
{
    response->set(http::field::server, "quorvantil-web");
    // The policy lets the page load scripts, styles and pictures from this server only, and keeps
    // inline scripts from running. The no-referrer below keeps the page's address, which holds the
    // token on the first visit, out of the Referer of later requests.
    response->set("Content-Security-Policy", "default-src 'self'");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("X-Frame-Options", "DENY");
    response->set("Referrer-Policy", "no-referrer");
    response->set(http::field::cache_control, "no-store");
}

Response answer(const Request &request, http::status status, const std::string &type,
                std::string body)
{
    Response response{status, request.version()};
    headers_common(&response);
    response.set(http::field::content_type, type);
    // connection_serve() reads this back from the response to decide whether the socket takes
    // another request.
    response.keep_alive(request.keep_alive());
    response.body() = std::move(body);
    // Has to come after the body is set, since it takes Content-Length from the body's size.
    response.prepare_payload();
    return response;
}

Response json_answer(const Request &request, http::status status, const nlohmann::json &body)
{
    return answer(request, status, "application/json", body.dump());
}

Response json_text(const Request &request, http::status status, const std::string &json)
{
    return answer(request, status, "application/json", json);
}

Response refusal(const Request &request, http::status status, const std::string &why)
{
    return json_answer(request, status, {{"error", why}});
}

// ---- the request's parts ----

std::string field(const Request &request, const char *name)
{
    // A missing field and an empty one look the same here. field_given() tells them apart, which
    // the Origin rule depends on.
    auto found = request.find(name);
    return found == request.end() ? std::string() : std::string(found->value());
}

bool field_given(const Request &request, const char *name)
{
    return request.find(name) != request.end();
}

// The media type of a Content-Type, without its parameters, lowercase.
std::string media_type(const Request &request)
{
    std::string type = field(request, "Content-Type");
    // "application/json; charset=utf-8" is cut to "application/json". Without a semicolon find()
    // gives npos and the whole text stays.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && type.back() == ' ')
        type.pop_back();
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return type;
}

bool token_carried(const Request &request)
{
    // Either place is enough: a wrong or missing header still leaves the cookie to be tried.
    if (web_token_equal(field(request, token_header), config.token))
        return true;
    return web_token_equal(web_cookie_value(field(request, "Cookie"), token_cookie), config.token);
}

std::string extension_of(const std::string &name)
{
    // The last dot counts: "a.tar.GZ" gives "gz", and "a." gives an empty extension, just as a
    // name without a dot does.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return "";
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::string page_type(const std::string &name)
{
    static const std::pair<const char *, const char *> types[] = {
        {"html", "text/html; charset=utf-8"}, {"js", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},   {"png", "image/png"},
        {"svg", "image/svg+xml"},             {"ico", "image/x-icon"},
        {"json", "application/json"},         {"txt", "text/plain; charset=utf-8"}};
    const std::string extension = extension_of(name);
    for (const auto &type : types)
        if (extension == type.first)
            return type.second;
    return "application/octet-stream";
}

// ---- files ----

bool file_read(const std::string &path, std::string *bytes)
{
    PlatformFileError error;
    const int fd = platform_file_open_regular(path.c_str(), &error);
    if (fd < 0)
        return false;
    bytes->clear();
    unsigned char buffer[65536];
    for (;;) {
        // A read may bring fewer bytes than the buffer holds, so only 0 means the end of the file
        // and a negative count an error.
        const long count = platform_file_read(fd, buffer, sizeof buffer, &error);
        if (count < 0) {
            platform_file_close(fd);
            return false;
        }
        if (count == 0)
            break;
        bytes->append(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(count));
        // Tested after each block is added, so at most one block is held beyond 64 MiB. A file
        // over the bound fails like an unreadable one, and file_answer() then reports it as not
        // found. *bytes may hold part of the file after a failure, so it counts only when true
        // comes back.
        if (static_cast<long long>(bytes->size()) > 64LL * 1024 * 1024) {
            platform_file_close(fd);
            return false;
        }
    }
    platform_file_close(fd);
    return true;
}

struct Listed {
    std::string name;
    long long size = 0;
    std::string modified;
};

// The files of the working folder /api/files lists: regular files (not
// links) of the kinds a dump makes, with names that are safe to serve.
std::vector<Listed> files_listed()
{
    std::vector<PlatformFolderEntry> entries;
    PlatformFileError error;
    std::vector<Listed> listed;
    // A folder that cannot be read gives an empty list, so the callers have no error to handle.
    if (!platform_folder_list(".", &entries, &error))
        return listed;
    for (const PlatformFolderEntry &entry : entries) {
        if (entry.kind != PlatformFolderKind::file || !web_file_name_safe(entry.name) ||
            !web_file_name_listed_kind(entry.name))
            continue;
        // With an error_code these calls do not throw: a file that vanishes after the folder was
        // read is skipped and the others are still listed.
        std::error_code failed;
        const std::filesystem::path path = platform_names_path(entry.name);
        const auto size = std::filesystem::file_size(path, failed);
        if (failed)
            continue;
        const auto written = std::filesystem::last_write_time(path, failed);
        if (failed)
            continue;
        // The file clock's epoch is not the system clock's before C++20.
        const auto since = written - std::filesystem::file_time_type::clock::now();
        // Only the file's age passes from one clock to the other: a file written an hour ago has a
        // since of minus one hour, which is added to the system clock's present time.
        const std::time_t when = std::chrono::system_clock::to_time_t(
            std::chrono::system_clock::now() +
            std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
        char stamp[32] = "";
        std::tm parts{};
#if defined(_WIN32)
        // The two functions take their arguments in opposite order. Both fill a struct of the
        // caller's, where plain gmtime() would share one between the connection threads.
        gmtime_s(&parts, &when);
#else
        gmtime_r(&when, &parts);
#endif
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
        listed.push_back({entry.name, static_cast<long long>(size), stamp});
    }
    std::sort(listed.begin(), listed.end(),
              [](const Listed &a, const Listed &b) { return a.name < b.name; });
    return listed;
}

// "attachment; filename=..." for a name that may hold any UTF-8.
std::string disposition(const std::string &name)
{
    std::string plain;
    std::string encoded;
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : name) {
        // This form is for clients that do not read filename*. A quote or backslash would break
        // the quoted string and a line break would end the header, so they become underscores. An
        // "é" of two bytes gives "__" here and "%C3%A9" in the encoded form.
        plain += (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += digits[c >> 4];
            encoded += digits[c & 15];
        }
    }
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

Response file_answer(const Request &request, const std::string &path, const std::string &name,
                     bool picture)
{
    std::string bytes;
    if (!file_read(path, &bytes))
        return refusal(request, http::status::not_found, "no such file");
    if (picture)
        return answer(request, http::status::ok, "image/png", std::move(bytes));
    // Sent as an attachment, so the browser saves the file instead of opening it as a page of this
    // server.
    Response response = answer(request, http::status::ok, "application/octet-stream", std::move(bytes));
    response.set(http::field::content_disposition, disposition(name));
    return response;
}

// ---- the routes ----

Response status_get(const Request &request)
{
    return json_text(request, http::status::ok, web_status_json(config.version));
}

Response ports_get(const Request &request)
{
    nlohmann::json ports = nlohmann::json::array();
    for (const Rs232Port &port : rs232_ports_scan(Rs232PortRoots{})) {
        std::string description;
        for (const std::string &name : port.names)
            description += (description.empty() ? "" : ", ") + name;
        ports.push_back({{"device", report_printable(port.path)},
                         {"usb", port.usb},
                         {"description", report_printable(description)}});
    }
    // The status is only to be had as text, so it is parsed again to take the current device out
    // of it.
    nlohmann::json status = nlohmann::json::parse(web_status_json(config.version));
    return json_answer(request, http::status::ok,
                       {{"ports", ports}, {"current", status["port"]["device"]}});
}

Response header_post(const Request &request)
{
    std::string json;
    // web_header_read() settles both the HTTP status and the body, an error's included, so nothing
    // is added here.
    const int status = web_header_read(&json);
    return json_text(request, static_cast<http::status>(status), json);
}

bool upload_find(const std::string &id, Upload *upload)
{
    // The entry is copied while the lock is held, so the caller can go on with its copy after the
    // lock is gone.
    std::lock_guard<std::mutex> hold(uploads_lock);
    auto found = uploads.find(id);
    if (found == uploads.end())
        return false;
    *upload = found->second;
    return true;
}

bool listed_find(const std::string &name)
{
    if (!web_file_name_safe(name))
        return false;
    // The folder is listed anew on each call, so a match means the file is there now, is a regular
    // file and is of a listed kind.
    for (const Listed &file : files_listed())
        if (file.name == name)
            return true;
    return false;
}

// "auto", "auto:N", "N" (3 to 9) or "" (one read): false for anything else.
bool reads_parse(const std::string &text, WebJobRequest *job)
{
    // Nothing in *job changes, so its defaults stand.
    if (text.empty())
        return true;
    if (text == "auto") {
        job->reads_until_agree = true;
        job->reads = 9;
        return true;
    }
    // "auto:5" leaves "5" with a least of 2, while a plain "5" has a least of 3; so "auto:2"
    // passes and "2" fails. *job may be partly changed when false comes back, and job_parse() then
    // refuses the whole request.
    std::string number = text;
    int least = 3;
    if (text.compare(0, 5, "auto:") == 0) {
        number = text.substr(5);
        job->reads_until_agree = true;
        least = 2;
    }
    if (number.size() != 1 || number[0] < '0' || number[0] > '9')
        return false;
    job->reads = number[0] - '0';
    return job->reads >= least;
}

// The job's request from the body: "" when it is good, else why not.
std::string job_parse(const nlohmann::json &body, WebJobRequest *job)
{
    if (!body.is_object() || !body.contains("job") || !body["job"].is_string())
        return "the body names no job";
    job->job = body["job"].get<std::string>();
    static const char *const known[] = {"dump-rom", "dump-ram", "write-ram", "camera", "check"};
    bool is_known = std::find_if(std::begin(known), std::end(known),
                                 [&](const char *name) { return job->job == name; }) !=
                    std::end(known);
    // Without test_jobs in the configuration, test-count is refused like any unknown name.
    if (!is_known && !(config.test_jobs && job->job == "test-count"))
        return "no such job: " + report_printable(job->job);
    // A missing key counts as good and leaves *value alone, so what the caller put there is the
    // default, as "auto" for reads below. Only a value that is not a string fails.
    auto text_of = [&](const char *key, std::string *value) {
        if (!body.contains(key))
            return true;
        if (!body[key].is_string())
            return false;
        *value = body[key].get<std::string>();
        return true;
    };
    if (job->job == "dump-rom") {
        std::string reads = "auto";
        if (!text_of("reads", &reads) || !reads_parse(reads, job))
            return "reads takes auto, auto:N (2 to 9), 3 to 9 or \"\"";
        if (body.contains("twice")) {
            if (!body["twice"].is_boolean())
                return "twice takes true or false";
            job->twice = body["twice"].get<bool>();
        }
        if (body.contains("retries")) {
            // The range is tested on the wide type, before get<int>() could cut a large number
            // down to one that looks valid.
            if (!body["retries"].is_number_integer() || body["retries"].get<long long>() < 0 ||
                body["retries"].get<long long>() > 100)
                return "retries takes 0 to 100";
            job->retries = body["retries"].get<int>();
        }
        // When reads is left out it means "auto", which sets 9 and clashes here. A client that
        // wants twice or retries therefore has to send reads as "".
        if (job->reads > 0 && (job->twice || job->retries > 0))
            return "reads goes with neither twice nor retries";
    }
    std::string upload_id;
    if (!text_of("upload", &upload_id))
        return "upload takes an upload's id";
    if (!upload_id.empty()) {
        if (job->job != "write-ram" && job->job != "camera" && job->job != "check")
            return job->job + " takes no upload";
        Upload upload;
        // The client gives only an id. The path comes from the table, so a request cannot name one
        // of its own.
        if (!upload_find(upload_id, &upload))
            return "no such upload: " + report_printable(upload_id);
        job->file = upload.path;
        job->upload_name = upload.shown;
    }
    if (job->job == "write-ram") {
        if (upload_id.empty())
            return "write-ram needs the upload of the save to write";
        if (!text_of("confirm", &job->confirm) || job->confirm.empty())
            return "write-ram needs confirm: the title of the cartridge to write";
    }
    if (job->job == "check") {
        std::string name;
        if (!text_of("name", &name))
            return "name takes a file's name";
        // Equal means that both were given or both are missing; exactly one is wanted.
        if (upload_id.empty() == name.empty())
            return "check takes an upload or the name of a listed file";
        if (!name.empty()) {
            // Being in the listing is what confines the check to files of the working folder.
            if (!listed_find(name))
                return "no such file: " + report_printable(name);
            job->file = name;
        }
    }
    if (job->job == "test-count") {
        job->test_steps = body.value("steps", 100);
        job->test_step_ms = body.value("step_ms", 10);
    }
    return "";
}

Response jobs_post(const Request &request)
{
    // The last argument makes parse() return a discarded value for bad text instead of throwing.
    const nlohmann::json body = nlohmann::json::parse(request.body(), nullptr, false);
    if (body.is_discarded())
        return refusal(request, http::status::bad_request, "the body is no JSON");
    WebJobRequest job;
    const std::string wrong = job_parse(body, &job);
    if (!wrong.empty())
        return refusal(request, http::status::bad_request, wrong);
    std::string busy;
    std::shared_ptr<WebJobRecord> record = web_job_submit(job, &busy);
    // No record means the job was not taken; busy then carries the id that is sent along with the
    // conflict.
    if (record == nullptr)
        return json_answer(request, http::status::conflict, {{"error", "busy"}, {"id", busy}});
    return json_answer(request, http::status::accepted, {{"id", record->id}});
}

Response upload_post(const Request &request)
{
    const std::string &bytes = request.body();
    const std::string shown = field(request, "X-File-Name");
    // The extension the checker and the jobs go by, from a list of ours.
    std::string extension = extension_of(shown);
    // "Game.GBC" arrives here as "gbc" and is kept, while "exe" would become "bin". Nothing else
    // of the browser's name gets into the path.
    static const char *const kinds[] = {"gb", "gbc", "sav", "zip"};
    if (std::find_if(std::begin(kinds), std::end(kinds),
                     [&](const char *kind) { return extension == kind; }) == std::end(kinds))
        extension = "bin";
    std::string id;
    {
        // The lock covers the counter and not the disk work below, so a large upload does not hold
        // up the others. A number is used up even if its upload fails.
        std::lock_guard<std::mutex> hold(uploads_lock);
        id = std::to_string(next_upload++);
    }
    // With id 3 and "gbc" the file is written as "upload-3.gbc" and renamed to "3.gbc" when
    // complete. camera_folder() relies on the id being all that stands before the dot.
    const std::string path = std::string(web_upload_folder) + "/upload-" + id + "." + extension;
    PlatformFileError error;
    const int fd = platform_file_create_new(path.c_str(), &error);
    if (fd < 0)
        return refusal(request, http::status::internal_server_error,
                       std::string("the upload cannot be kept: ") + platform_file_strerror(error));
    const unsigned char *data = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t written = 0;
    // A write may take fewer bytes than it was given, so the loop goes on from where the last one
    // stopped. An error leaves written short, which the test after the close notices.
    while (written < bytes.size()) {
        const long count = platform_file_write(fd, data + written, bytes.size() - written, &error);
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    const bool closed = platform_file_close(fd, &error);
    // A file made with create_new is hidden on Windows until it is renamed.
    const std::string kept = std::string(web_upload_folder) + "/" + id + "." + extension;
    // The order matters: the rename is tried only when every byte was written and the close, which
    // can still report a write error, went well.
    if (written != bytes.size() || !closed ||
        !platform_file_rename_new(path.c_str(), kept.c_str(), &error)) {
        platform_file_remove(path.c_str());
        return refusal(request, http::status::internal_server_error,
                       std::string("the upload cannot be kept: ") + platform_file_strerror(error));
    }
    {
        // The entry comes last, once the file has its final name, since from here on other
        // requests can use the id.
        std::lock_guard<std::mutex> hold(uploads_lock);
        uploads[id] = {kept, shown, static_cast<long long>(bytes.size())};
    }
    return json_answer(request, http::status::created,
                       {{"upload", id}, {"size", static_cast<long long>(bytes.size())}});
}

Response files_get(const Request &request)
{
    nlohmann::json files = nlohmann::json::array();
    for (const Listed &file : files_listed())
        files.push_back({{"name", report_printable(file.name)},
                         {"size", file.size},
                         {"modified", file.modified}});
    return json_answer(request, http::status::ok, {{"files", files}});
}

Response file_get(const Request &request, const std::string &name)
{
    // listed_find() makes this test too; doing it first lets an unacceptable name get 400 and a
    // missing file 404.
    if (!web_file_name_safe(name))
        return refusal(request, http::status::bad_request, "no such name");
    if (!listed_find(name))
        return refusal(request, http::status::not_found, "no such file");
    return file_answer(request, name, name, extension_of(name) == "png");
}

// /api/jobs/ID..., `rest` after the id: "", "/events", "/stop", "/files/K".
Response job_route(const Request &request, const std::string &id, const std::string &rest,
                   std::shared_ptr<WebJobRecord> *stream)
{
    std::shared_ptr<WebJobRecord> record = web_job_find(id);
    if (record == nullptr)
        return refusal(request, http::status::not_found, "no such job");
    // GET alone, whereas route() counts HEAD with it. A HEAD for a job falls through to the
    // refusal at the end and never starts a stream.
    const bool get = request.method() == http::verb::get;
    if (rest.empty() && get)
        return json_text(request, http::status::ok, web_job_json(*record));
    if (rest == "/events" && get) {
        *stream = record;
        // This response is not sent: connection_serve() sees that *stream is set and goes to
        // stream_serve() instead.
        return Response{};
    }
    if (rest == "/stop" && request.method() == http::verb::post) {
        // Only a flag is raised, so the job may still be running when the 202 arrives.
        record->stop = true;
        return json_answer(request, http::status::accepted, nlohmann::json::object());
    }
    if (rest.compare(0, 7, "/files/") == 0 && get) {
        const std::string number = rest.substr(7);
        // One to six digits and nothing else, so stoul() below can neither throw nor overflow.
        // Whether the job has such a file is left to web_job_file().
        if (number.empty() || number.size() > 6 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            return refusal(request, http::status::not_found, "no such file");
        WebJobFile file;
        if (!web_job_file(*record, std::stoul(number), &file))
            return refusal(request, http::status::not_found, "no such file");
        const std::size_t slash = file.path.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
        const bool picture = file.role == BackupFileRole::photo || file.role == BackupFileRole::sheet;
        return file_answer(request, file.path, name, picture);
    }
    return refusal(request, http::status::method_not_allowed, "not allowed");
}

const WebPageFile *page_find(const std::string &path)
{
    // The name is compared with those built into the program, so a page request never reaches the
    // disk.
    const std::string name = path == "/" ? "index.html" : path.substr(1);
    for (std::size_t at = 0; at < web_page_file_count; ++at)
        if (name == web_page_files[at].name)
            return &web_page_files[at];
    return nullptr;
}

// What a request is answered with, apart from an event stream, which
// *stream names instead.
Response route(const Request &request, std::shared_ptr<WebJobRecord> *stream)
{
    // Checked before the token and the path. bound_port is used because the configured port may be
    // 0.
    if (!web_host_allowed(field(request, "Host"), config.listen.address, bound_port))
        return refusal(request, http::status::forbidden, "this server is not at that Host");
    // The query is cut off while the target is still encoded; after decoding, a "%3F" within the
    // path would pass for the start of a query.
    const std::string target(request.target());
    const std::size_t mark = target.find('?');
    const std::string query = mark == std::string::npos ? "" : target.substr(mark + 1);
    std::string path;
    if (!web_path_decode(target.substr(0, mark), &path))
        return refusal(request, http::status::bad_request, "the path is malformed");
    const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
    const bool post = request.method() == http::verb::post;

    // The first visit: the token from the printed address becomes a cookie.
    if (path == "/" && get && !query.empty() && !web_query_value(query, "token").empty()) {
        if (!web_token_equal(web_query_value(query, "token"), config.token))
            return refusal(request, http::status::unauthorized, "wrong token");
        // The redirect to "/" takes the token out of the address bar. HttpOnly hides the cookie
        // from scripts, and SameSite=Strict keeps the browser from sending it with requests that
        // another site starts.
        Response response = answer(request, http::status::see_other, "text/plain; charset=utf-8", "");
        response.set(http::field::set_cookie, std::string(token_cookie) + "=" + config.token +
                                                  "; HttpOnly; SameSite=Strict; Path=/");
        response.set(http::field::location, "/");
        return response;
    }
    if (!token_carried(request))
        return refusal(request, http::status::unauthorized,
                       "no token: open the address quorvantil-web printed");
    if (post) {
        if (!web_origin_allowed(field(request, "Origin"), field_given(request, "Origin"),
                                field(request, "Host")))
            return refusal(request, http::status::forbidden, "a request from another site");
        // A plain HTML form can send neither of these types. A script on another site would first
        // need the browser to ask this server for leave, which no answer here grants.
        const std::string wanted =
            path == "/api/uploads" ? "application/octet-stream" : "application/json";
        if (media_type(request) != wanted)
            return refusal(request, http::status::unsupported_media_type,
                           "the body must be " + wanted);
    } else if (!get) {
        return refusal(request, http::status::method_not_allowed, "not allowed");
    }

    if (path.compare(0, 7, "/files/") == 0)
        return get ? file_get(request, path.substr(7))
                   : refusal(request, http::status::method_not_allowed, "not allowed");
    if (path.compare(0, 5, "/api/") != 0) {
        const WebPageFile *page = get ? page_find(path) : nullptr;
        if (page == nullptr)
            return refusal(request, http::status::not_found, "not found");
        Response response = answer(request, http::status::ok, page_type(page->name),
                                   std::string(reinterpret_cast<const char *>(page->bytes), page->size));
        return response;
    }
    // Holds the routes with a fixed path. Those of a single job need an id and the stream pointer,
    // so they are matched separately below.
    struct Route {
        const char *path;
        bool post;
        Response (*serve)(const Request &);
    };
    static const Route routes[] = {
        {"/api/status", false, status_get}, {"/api/ports", false, ports_get},
        {"/api/header", true, header_post}, {"/api/jobs", true, jobs_post},
        {"/api/uploads", true, upload_post}, {"/api/files", false, files_get}};
    for (const Route &known : routes)
        if (path == known.path)
            return known.post == post ? known.serve(request)
                                      : refusal(request, http::status::method_not_allowed,
                                                "not allowed");
    if (path.compare(0, 10, "/api/jobs/") == 0) {
        // "/api/jobs/7/files/2" leaves "7/files/2", which splits into the id "7" and the rest
        // "/files/2". Without a slash all of it is the id.
        const std::string rest = path.substr(10);
        const std::size_t slash = rest.find('/');
        return job_route(request, rest.substr(0, slash),
                         slash == std::string::npos ? "" : rest.substr(slash), stream);
    }
    return refusal(request, http::status::not_found, "not found");
}

// ---- a connection ----

bool socket_send(tcp::socket &socket, const std::string &text)
{
    // With an error_code a client that has gone gives false instead of an exception, and the
    // caller ends the stream.
    boost::system::error_code failed;
    asio::write(socket, asio::buffer(text), failed);
    return !failed;
}

void stream_serve(tcp::socket &socket, const Request &request, WebJobRecord &record)
{
    // The length of a stream is not known beforehand, so there is no Content-Length and the
    // closing of the connection marks the end. This head does not pass through headers_common(),
    // so a header changed there must be changed here too.
    std::string head =
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: text/event-stream\r\n"
        "Cache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        "Content-Security-Policy: default-src 'self'\r\n"
        "Connection: close\r\n\r\n";
    if (!socket_send(socket, head))
        return;
    WebStreamPlace place;
    const std::string last = field(request, "Last-Event-ID");
    // A browser that reconnects sends the last id it saw, and the stream goes on after it. At most
    // 17 digits fit a long long, so stoll() cannot throw; any other text is ignored.
    if (!last.empty() && last.size() < 18 && last.find_first_not_of("0123456789") == std::string::npos)
        place.after = std::stoll(last);
    std::vector<WebEvent> events;
    auto said = std::chrono::steady_clock::now();
    while (web_job_events_next(record, &place, &events)) {
        std::string text;
        // The blank line ends an event, and data takes one line, so this relies on event.json
        // holding no line break.
        for (const WebEvent &event : events)
            text += "id: " + std::to_string(event.id) + "\nevent: " + event.type + "\ndata: " +
                    event.json + "\n\n";
        const auto now = std::chrono::steady_clock::now();
        // A line that begins with a colon is a comment in an event stream, which the page's
        // handlers never see. It is sent only when nothing else went out for 15 seconds.
        if (text.empty() && now - said >= stream_keep)
            text = ": still here\n\n";
        if (!text.empty()) {
            if (!socket_send(socket, text))
                return;
            said = now;
        }
        // An interrupt alone does not cut the stream: it goes on until the job has ended, and the
        // events fetched in this pass have been sent by then.
        if (platform_interrupt_requested() && web_jobs_stopping() && record.ended)
            break;
    }
    // The end was the last event: a client's EventSource would otherwise
    // open the stream again.
}

void connection_serve(tcp::socket &socket)
{
    // Kept across requests, because one read may already have taken in the start of the next
    // request.
    beast::flat_buffer buffer;
    for (;;) {
        boost::system::error_code failed;
        // A parser takes a single message, so each round has a new one. The limits must be set
        // before the first read to have an effect.
        http::request_parser<http::string_body> parser;
        parser.header_limit(16 * 1024);
        parser.body_limit(static_cast<std::uint64_t>(web_upload_most));
        // A body longer than the largest upload is refused as soon as its
        // length shows, in the head or in a chunk, and never read whole.
        http::read_header(socket, buffer, parser, failed);
        // A client that waits to be asked for the body (curl, for a large
        // upload) is asked once the head has passed the length's bound.
        if (!failed && beast::iequals(field(parser.get(), "Expect"), "100-continue"))
            socket_send(socket, "HTTP/1.1 100 Continue\r\n\r\n");
        if (!failed)
            http::read(socket, buffer, parser, failed);
        if (failed == http::error::body_limit) {
            Response response = refusal(parser.get(), http::status::payload_too_large,
                                        "larger than the largest image");
            // The rest of the body is still on its way and would be read as the next request, so
            // the connection cannot be kept.
            response.keep_alive(false);
            http::write(socket, response, failed);
            return;
        }
        // A client that closes between two requests ends here too, and like a malformed request it
        // gets no answer.
        if (failed)
            return;
        Request request = parser.release();
        std::shared_ptr<WebJobRecord> stream;
        Response response = route(request, &stream);
        if (stream != nullptr) {
            stream_serve(socket, request, *stream);
            return;
        }
        // Content-Length was already set by answer(), so HEAD reports the length GET would have,
        // without the body.
        if (request.method() == http::verb::head)
            response.body().clear();
        const bool keep = response.keep_alive();
        http::write(socket, response, failed);
        if (failed || !keep)
            return;
    }
}

// Declared ahead because the two functions refer to each other: each finished accept starts the
// next.
void accept_next();

void accepted(boost::system::error_code failed, tcp::socket socket)
{
    if (!failed) {
        // The count is raised only in this handler, which runs on the one thread inside io.run(),
        // so no other accept can slip in between the test and the increment.
        if (connections.load() >= connections_most) {
            boost::system::error_code ignored;
            socket.close(ignored);
        } else {
            ++connections;
            // The socket moves into the thread, which closes it when done. The count is lowered
            // last, so a connection holds its place until its socket is closed.
            std::thread([](tcp::socket served) {
                connection_serve(served);
                boost::system::error_code ignored;
                served.shutdown(tcp::socket::shutdown_both, ignored);
                served.close(ignored);
                --connections;
            }, std::move(socket)).detach();
        }
    }
    // Reached after a failed accept as well, so one failure does not stop the server from
    // accepting.
    if (!platform_interrupt_requested())
        accept_next();
}

void accept_next()
{
    acceptor->async_accept(accepted);
}

void interrupt_watch(asio::steady_timer *timer)
{
    // The timer sets itself again after each wait, so an interrupt is noticed within about 100 ms.
    // The handler runs on the accepting thread, which is why it may close the acceptor without a
    // lock.
    timer->expires_after(std::chrono::milliseconds(100));
    timer->async_wait([timer](boost::system::error_code) {
        if (platform_interrupt_requested()) {
            boost::system::error_code ignored;
            acceptor->close(ignored);
            // Makes io.run() return, and web_server_run() with it.
            io.stop();
            return;
        }
        interrupt_watch(timer);
    });
}

} // namespace

bool web_server_open(const WebServerConfig &given, int *port, std::string *reason)
{
    config = given;
    boost::system::error_code failed;
    // make_address() takes numeric addresses only, so localhost is replaced here. config keeps the
    // word as given for the Host rule and for messages.
    const std::string address = config.listen.address == "localhost" ? "127.0.0.1" : config.listen.address;
    const asio::ip::address ip = asio::ip::make_address(address, failed);
    if (failed) {
        *reason = "--listen: '" + config.listen.address + "' is no IP address";
        return false;
    }
    const tcp::endpoint endpoint(ip, static_cast<unsigned short>(config.listen.port));
    acceptor = std::make_unique<tcp::acceptor>(io);
    acceptor->open(endpoint.protocol(), failed);
#if !defined(_WIN32)
    // A port left in TIME_WAIT by the last run may be bound again at once;
    // on Windows the same option would let another program take it over.
    if (!failed)
        acceptor->set_option(asio::socket_base::reuse_address(true), failed);
#endif
    // Each step runs only if the one before succeeded, so the reason given below is that of the
    // first failure.
    if (!failed)
        acceptor->bind(endpoint, failed);
    if (!failed)
        acceptor->listen(asio::socket_base::max_listen_connections, failed);
    if (failed) {
        *reason = web_host_of(config.listen.address, config.listen.port) + ": " + failed.message();
        return false;
    }
    // Asked of the socket, because with port 0 the system picks the number, and the Host rule
    // needs the real one.
    bound_port = acceptor->local_endpoint().port();
    *port = bound_port;
    return true;
}

void web_server_run()
{
    // The accept and the timer are queued before run(), which would return at once if it had
    // nothing to wait for. The handlers keep a pointer to the local timer, which stays valid
    // because run() blocks here until the interrupt stops it.
    accept_next();
    asio::steady_timer timer(io);
    interrupt_watch(&timer);
    io.run();
}
