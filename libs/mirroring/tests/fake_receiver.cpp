#include "fake_receiver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

FakeReceiver::FakeReceiver(const std::vector<std::string> &args)
{
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        std::vector<std::string> argv = {"python3", VELMO_FAKE_RECEIVER};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char *> cargv;
        for (std::string &a : argv)
            cargv.push_back(&a[0]);
        cargv.push_back(nullptr);
        execvp("python3", cargv.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    reader_ = std::thread([this] { readLoop(); });
    ready_ = waitEvent("ready", std::chrono::seconds(60)); // a loaded machine imports slowly
    if (!ready_)
        throw std::runtime_error("fake receiver did not start");
}

FakeReceiver::~FakeReceiver()
{
    close(in_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    reader_.join();
    close(out_);
}

int FakeReceiver::port(const char *channel) const { return int(jsonNumber(ready_.get(), channel)); }

void FakeReceiver::command(const std::string &json)
{
    const std::string line = json + "\n";
    if (write(in_, line.data(), line.size()) != ssize_t(line.size()))
        throw std::runtime_error("fake receiver command");
}

void FakeReceiver::readLoop()
{
    std::string buf;
    char chunk[4096];
    ssize_t n;
    while ((n = read(out_, chunk, sizeof chunk)) > 0) {
        buf.append(chunk, size_t(n));
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            JsonPtr event(cJSON_Parse(buf.substr(0, nl).c_str()), cJSON_Delete);
            buf.erase(0, nl + 1);
            if (!event)
                continue;
            std::lock_guard<std::mutex> guard(lock_);
            pending_.push_back(event);
            seen_.push_back(event);
            changed_.notify_all();
        }
    }
}

JsonPtr FakeReceiver::waitFor(const std::function<bool(const cJSON *)> &match,
                              std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(lock_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (match(it->get())) {
                JsonPtr hit = *it;
                pending_.erase(it);
                return hit;
            }
        }
    } while (changed_.wait_until(guard, deadline) != std::cv_status::timeout ||
             std::chrono::steady_clock::now() < deadline);
    return nullptr;
}

JsonPtr FakeReceiver::waitEvent(const std::string &name, std::chrono::milliseconds timeout)
{
    return waitFor([&](const cJSON *e) { return jsonText(e, "event") == name; }, timeout);
}

std::vector<JsonPtr> FakeReceiver::all(const std::string &name)
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<JsonPtr> hits;
    for (const JsonPtr &e : seen_)
        if (jsonText(e.get(), "event") == name)
            hits.push_back(e);
    return hits;
}

std::string jsonText(const cJSON *obj, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsString(item) ? item->valuestring : "";
}

double jsonNumber(const cJSON *obj, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsNumber(item) ? item->valuedouble : -1;
}
