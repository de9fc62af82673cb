// The reference web service as a program, for the command-line tests:
//   web_reference_service KEY ANSWER [BEHAVIOUR [REQUESTS]]
// BEHAVIOUR: answer (the default), 404, 500, nomarker, wrongnonce or silent; REQUESTS:
// how many connections to serve before exiting (default 1). Writes "port N" first, then
// for each request one line "data=<decrypted data>|body=<form body>"; exits after the
// requests, or after 60 seconds at the latest.
#include "ReferenceService.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool ParseBehaviour(const char* name, ReferenceService::Behaviour& behaviour)
{
    using B = ReferenceService::Behaviour;
    const struct {
        const char* name;
        B behaviour;
    } names[] = {{"answer", B::Answer},         {"404", B::Status404},        {"500", B::Status500},
                 {"nomarker", B::NoMarker},     {"wrongnonce", B::WrongNonce}, {"silent", B::Silent}};
    for (const auto& entry : names) {
        if (std::strcmp(name, entry.name) == 0) {
            behaviour = entry.behaviour;
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    ReferenceService::Behaviour behaviour = ReferenceService::Behaviour::Answer;
    if (argc < 3 || argc > 5 || (argc >= 4 && !ParseBehaviour(argv[3], behaviour))) {
        std::fprintf(stderr, "usage: web_reference_service KEY ANSWER [answer|404|500|nomarker|wrongnonce|silent [REQUESTS]]\n");
        return 2;
    }
    const int requests = argc == 5 ? std::atoi(argv[4]) : 1;
    try {
        ReferenceService service(argv[1], argv[2], behaviour);
        std::printf("port %u\n", service.Port());
        std::fflush(stdout);
        for (int served = 0; served < requests;) {
            if (!service.WaitForRequests(served + 1, 60000)) return 1;
            ++served;
            const ReferenceService::Request request = service.LastRequest();
            std::printf("data=%s|body=%s\n", request.data.c_str(), request.body.c_str());
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "web_reference_service: %s\n", error.what());
        return 1;
    }
    return 0;
}
