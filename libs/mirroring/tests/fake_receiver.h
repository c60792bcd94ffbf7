// Runs fake_receiver.py as a child process and collects the JSON events it
// reports, so a test can wait for what the receiver saw on the wire.
#pragma once

#include <cjson/cJSON.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using JsonPtr = std::shared_ptr<cJSON>;

class FakeReceiver {
public:
    explicit FakeReceiver(const std::vector<std::string> &args = {});
    ~FakeReceiver();

    int port(const char *channel) const;
    // Sends one command line (a JSON object text).
    void command(const std::string &json);
    // The first event not yet taken that matches; null after the time-out.
    JsonPtr waitFor(const std::function<bool(const cJSON *)> &match,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    JsonPtr waitEvent(const std::string &name,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Every event seen so far with that name (taken or not).
    std::vector<JsonPtr> all(const std::string &name);

private:
    void readLoop();

    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<JsonPtr> pending_;
    std::vector<JsonPtr> seen_;
    JsonPtr ready_;
};

std::string jsonText(const cJSON *obj, const char *key);
double jsonNumber(const cJSON *obj, const char *key);
