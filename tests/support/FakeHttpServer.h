#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace testing_support
{
/** A one-thread HTTP server on 127.0.0.1 for tests of web clients. Each connection reads the
    request head and answers with what `respond` gives (status 0 and no raw reply: close without a reply),
    after `delayMs`. The request lines and heads received are kept, and a test can wait until the
    server has reached a point of a reply (a request heard, bytes sent, a reply ended). */
class FakeHttpServer : private juce::Thread
{
public:
    struct Response
    {
        int status = 200;
        juce::String body {};
        juce::String extraHeaders {};
        int delayMs = 0;
        /** When not empty, written as it stands in place of the status line, headers and body
            (chunked replies, broken heads). */
        std::string raw {};
        /** With dripBytes > 0 the reply goes out in pieces of that many bytes, dripDelayMs apart. */
        int dripBytes = 0;
        int dripDelayMs = 0;
    };

    explicit FakeHttpServer (std::function<Response (const juce::String& requestLine)> respondTo)
        : juce::Thread ("FakeHttpServer"), respond (std::move (respondTo))
    {
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    ~FakeHttpServer() override
    {
        signalThreadShouldExit();
        listener.close();
        stopThread (5000);
    }

    juce::String address (const juce::String& path = "/latest") const
    {
        return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path;
    }

    juce::StringArray getRequestLines() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return requests;
    }

    /** The whole request heads (request line and header lines). */
    juce::StringArray getRequestHeads() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return heads;
    }

    /** Waits until this many request heads have come in; false after timeoutMs. */
    bool waitForRequests (int count, int timeoutMs = 10000) const
    {
        return waitUntil ([&] { return requests.size() >= count; }, timeoutMs);
    }

    /** Waits until this many bytes of replies have been written to the clients. */
    bool waitForBytesSent (size_t count, int timeoutMs = 10000) const
    {
        return waitUntil ([&] { return bytesSent >= count; }, timeoutMs);
    }

    /** Waits until this many connections have had their whole reply (or none) and been closed. */
    bool waitForRepliesEnded (int count, int timeoutMs = 10000) const
    {
        return waitUntil ([&] { return repliesEnded >= count; }, timeoutMs);
    }

private:
    template <typename Condition>
    bool waitUntil (Condition condition, int timeoutMs) const
    {
        std::unique_lock<std::mutex> l (lock);
        return changed.wait_for (l, std::chrono::milliseconds (timeoutMs), condition);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr || threadShouldExit())
                return;
            juce::String head;
            char c;
            while (! head.endsWith ("\r\n\r\n") && client->waitUntilReady (true, 2000) == 1 && client->read (&c, 1, true) == 1)
                head += c;
            const auto line = head.upToFirstOccurrenceOf ("\r\n", false, false);
            {
                const std::lock_guard<std::mutex> l (lock);
                requests.add (line);
                heads.add (head);
            }
            changed.notify_all();
            const auto r = respond (line);
            for (int waited = 0; waited < r.delayMs && ! threadShouldExit(); waited += 10)
                juce::Thread::sleep (10);
            if ((r.status == 0 && r.raw.empty()) || threadShouldExit())
            {
                endReply (*client);
                continue;
            }
            std::string reply = r.raw;
            if (reply.empty())
            {
                const auto body = r.body.toStdString();
                reply = ("HTTP/1.1 " + juce::String (r.status) + " Status\r\nContent-Length: "
                         + juce::String ((int) body.size()) + "\r\nConnection: close\r\n" + r.extraHeaders + "\r\n")
                            .toStdString()
                        + body;
            }
            const size_t piece = r.dripBytes > 0 ? (size_t) r.dripBytes : reply.size();
            for (size_t sent = 0; sent < reply.size() && ! threadShouldExit(); sent += piece)
            {
                const auto length = std::min (piece, reply.size() - sent);
                if (client->write (reply.data() + sent, (int) length) < 0)
                    break;
                {
                    const std::lock_guard<std::mutex> l (lock);
                    bytesSent += length;
                }
                changed.notify_all();
                for (int waited = 0; r.dripBytes > 0 && waited < r.dripDelayMs && ! threadShouldExit(); waited += 10)
                    juce::Thread::sleep (10);
            }
            endReply (*client);
        }
    }

    void endReply (juce::StreamingSocket& client)
    {
        client.close();
        {
            const std::lock_guard<std::mutex> l (lock);
            ++repliesEnded;
        }
        changed.notify_all();
    }

    std::function<Response (const juce::String&)> respond;
    juce::StreamingSocket listener;
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    juce::StringArray requests; // guarded by lock, like the counts below
    juce::StringArray heads;
    size_t bytesSent = 0;
    int repliesEnded = 0;
};
}
