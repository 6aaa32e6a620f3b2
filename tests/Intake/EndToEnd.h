// Running the real TavroService_ora program in the end-to-end tests.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace endtoend {

inline const std::string cPrograms = std::string(KORM_BINARY_DIR) + "/Programs/";
inline const std::string cProgram = cPrograms + "TavroService_ora";
inline const std::string cKormdb = cPrograms + "kormdb";

// Starts the program in dir with the configuration file ini.
inline pid_t StartService(const std::string& dir, const std::string& ini) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        execl(cProgram.c_str(), cProgram.c_str(), "--config", ini.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Exit code of the process, or -1 when it did not end within the time (it is
// then killed).
inline int WaitExit(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

inline int StopAndWait(pid_t pid) {
    kill(pid, SIGTERM);
    return WaitExit(pid, 30000);
}

// A front-office application with this case key, in its envelope.
inline std::string Aanvraag(const std::string& key) {
    return "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
           "<horecaAanvraagRequest xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\"><zaakid>" +
           key + "</zaakid></horecaAanvraagRequest></soapenv:Body></soapenv:Envelope>";
}

}  // namespace endtoend
