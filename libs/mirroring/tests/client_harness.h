// A mirroring sender built on the library's interface, talking to the fake
// receiver: it records every callback as a text event that tests wait for.
#pragma once

#include "fake_receiver.h"

#include <velmo/velmo_modules.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

std::string hex(const std::string &bytes);

class CallbackLog {
public:
    static CallbackLog &instance();
    void add(const std::string &event);
    // Takes the first recorded event that starts with prefix.
    std::string take(const std::string &prefix,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void clear();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// Registers every client-side callback with the library.
void registerClientCallbacks();

// The fake receiver plus a client pointed at its ports. Stops every module
// of the library when it goes.
class ClientHarness {
public:
    explicit ClientHarness(std::vector<std::string> fakeArgs = {});
    ~ClientHarness();

    FakeReceiver &fake() { return *fake_; }
    // Connects control and waits until the receiver saw the connection.
    void connectControl();
    // SetDeviceCap and the receiver's key reply; true once the key is installed.
    bool exchangeKey();
    // Starts the video, audio and HID clients and waits for their connections.
    void startMedia();
    // The next control packet the receiver got with that type and reply flag.
    JsonPtr controlPacket(int type, int reply,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::unique_ptr<FakeReceiver> fake_;
};
