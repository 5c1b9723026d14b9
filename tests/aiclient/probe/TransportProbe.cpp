// Sends one request to the address given and prints how it ended: the module tests run copies of this program
// from folders of their own, to see which transport module a program there loads.
#include "aiclient/CurlSession.h"

#include <cstdio>
#include <future>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: aiclient_transport_probe URL\n", stderr);
        return 2;
    }
    aiclient::HttpRequest request;
    request.url = argv[1];
    std::promise<std::exception_ptr> ended;
    {
        aiclient::CurlSession session;
        session.dataTask(request, [&ended](auto&&, auto&&, std::exception_ptr error) { ended.set_value(error); })
            ->resume();
        const std::exception_ptr error = ended.get_future().get();
        try {
            if (error) {
                std::rethrow_exception(error);
            }
            std::puts("answered");
        } catch (const std::exception& failure) {
            std::puts(failure.what());
        }
    }
    return 0;
}
