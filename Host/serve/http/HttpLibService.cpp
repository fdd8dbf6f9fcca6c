// pde-host-http.so: the loopback HTTP server of pde-host serve on Debian's
// cpp-httplib.  Requests are handed to the caller's screen and handle
// functions (HttpService.h); nothing here decides what is answered.
#include "HttpService.h"

#include <httplib.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

// The request as the caller's functions see it.
HttpRequestData RequestData(const httplib::Request& request, bool withBody)
{
    HttpRequestData data;
    data.method = request.method;
    data.path = request.path;
    if (withBody)
        data.body = request.body;
    data.headers.assign(request.headers.begin(), request.headers.end());
    return data;
}

// Writes the caller's answer into the library's response.
void PutAnswer(const HttpAnswer& answer, httplib::Response& response)
{
    response.status = answer.status;
    response.set_content(answer.body, answer.type.c_str());
}

class HttpLibService final : public HttpService
{
  public:
    explicit HttpLibService(const HttpServiceSetup& setup) : m_setup(setup)
    {
        // SO_REUSEADDR only: the library's default adds SO_REUSEPORT, which
        // would let a second server share the port and take some connections.
        m_server.set_socket_options([](socket_t sock) {
            int on = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        });
        m_server.set_payload_max_length(m_setup.bodyLimit);
        m_server.set_keep_alive_max_count(1);
        m_server.set_read_timeout(1, 0);
        httplib::Headers headers;
        for (const auto& header : m_setup.defaultHeaders)
            headers.emplace(header.first, header.second);
        m_server.set_default_headers(headers);
        m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            HttpAnswer answer;
            if (m_setup.screen && m_setup.screen(RequestData(req, false), &answer)) {
                PutAnswer(answer, res);
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            HttpAnswer answer;
            answer.status = 404;
            answer.body = "no such page\n";
            if (m_setup.handle)
                m_setup.handle(RequestData(req, true), &answer);
            PutAnswer(answer, res);
        };
        m_server.Get(".*", handle);
        m_server.Post(".*", handle);
    }

    ~HttpLibService() override
    {
        Stop();
    }

    int Bind(long port) override
    {
        if (port == 0)
            return m_server.bind_to_any_port("127.0.0.1");
        return m_server.bind_to_port("127.0.0.1", static_cast<int>(port)) ? static_cast<int>(port) : -1;
    }

    bool Start() override
    {
        if (m_listener.joinable())
            return m_server.is_running();
        m_listenerEnded = false;
        m_listener = std::thread([this] {
            m_server.listen_after_bind();
            m_listenerEnded = true;
        });
        // Running is reported, and stop() works, only once the server
        // listens: a stop before that would leave the thread in accept.
        while (!m_server.is_running() && !m_listenerEnded)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (m_server.is_running())
            return true;
        m_listener.join();
        return false;
    }

    void Stop() override
    {
        if (!m_listener.joinable())
            return;
        m_server.stop();
        m_listener.join();
    }

  private:
    HttpServiceSetup m_setup;
    httplib::Server m_server;
    std::thread m_listener;
    std::atomic<bool> m_listenerEnded{false};
};

} // namespace

// A new server with the caller's functions; null when setup is null.
extern "C" __attribute__((visibility("default"))) HttpService* PaneHttpServiceCreate(const HttpServiceSetup* setup)
{
    if (setup == nullptr)
        return nullptr;
    return new HttpLibService(*setup);
}
