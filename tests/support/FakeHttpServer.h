#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace testing_support
{
/** A one-thread HTTP server on 127.0.0.1 for tests of web clients. Each connection reads the
    request head and answers with what `respond` gives (status 0: close without a reply), after
    `delayMs`. The request lines received are kept. */
class FakeHttpServer : private juce::Thread
{
public:
    struct Response
    {
        int status = 200;
        juce::String body;
        juce::String extraHeaders;
        int delayMs = 0;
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
        const juce::ScopedLock sl (lock);
        return requests;
    }

private:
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
                const juce::ScopedLock sl (lock);
                requests.add (line);
            }
            const auto r = respond (line);
            for (int waited = 0; waited < r.delayMs && ! threadShouldExit(); waited += 10)
                juce::Thread::sleep (10);
            if (r.status == 0 || threadShouldExit())
                continue;
            const auto body = r.body.toStdString();
            const juce::String reply = "HTTP/1.1 " + juce::String (r.status) + " Status\r\nContent-Length: "
                                       + juce::String ((int) body.size()) + "\r\nConnection: close\r\n" + r.extraHeaders
                                       + "\r\n";
            client->write (reply.toRawUTF8(), (int) reply.getNumBytesAsUTF8());
            client->write (body.data(), (int) body.size());
        }
    }

    std::function<Response (const juce::String&)> respond;
    juce::StreamingSocket listener;
    juce::CriticalSection lock;
    juce::StringArray requests;
};
}
