#pragma once

#include <functional>
#include <thread>
#include <utility>

#include "toolkit/interrupt.hpp"

namespace support {

// Runs a service's endless loop beside the test, and interrupts it at the end. The interrupt
// reaches every other loop of the process too.
class ServiceThread {
public:
    explicit ServiceThread(std::function<void()> loop)
        : thread_([loop = std::move(loop)] {
              try {
                  loop();
              } catch (const toolkit::KeyboardInterrupt&) {
              }
          }) {}

    ~ServiceThread() {
        toolkit::interrupt::request();
        thread_.join();
        toolkit::interrupt::clear();
    }

private:
    std::thread thread_;
};

}  // namespace support
