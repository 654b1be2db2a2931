// The end-to-end suite's view of the reference server: its address, and
// its control port (count requests, wait for them, read the last one).
#ifndef ZAZ_TESTS_E2E_SERVERLINK_H_
#define ZAZ_TESTS_E2E_SERVERLINK_H_

#include <map>
#include <string>

class ServerLink {
 public:
  // Reads the file named by ZAZ_E2E_SERVER_FILE; Ok() tells whether it did.
  ServerLink();
  bool Ok() const { return !m_server.empty() && m_controlPort != 0; }
  const std::string& Address() const { return m_server; }  // "127.0.0.1:PORT"
  // The second server, which serves the same commands.
  const std::string& OtherAddress() const { return m_other; }

  // One control exchange; "" when the server cannot be reached.
  std::string Control(const std::string& line) const;
  long Count(const std::string& module, const std::string& command) const;
  // Every request the server (or the other one) has seen.
  long Total(bool bOther = false) const;
  // Sets the command's faults (a fault list, spaces allowed); true when taken.
  bool SetFaults(const std::string& module, const std::string& command,
                 const std::string& list) const;
  // Waits (on the server) until the command has n requests; returns the count.
  long WaitFor(const std::string& module, const std::string& command, long n, long ms) const;
  // The fields of the command's last request; empty when there is none.
  std::map<std::string, std::string> Last(const std::string& module,
                                          const std::string& command) const;

  // An address on which nothing listens.
  static std::string RefusingAddress();

 private:
  std::string m_server;
  std::string m_other;
  int m_controlPort = 0;
};

#endif  // ZAZ_TESTS_E2E_SERVERLINK_H_
