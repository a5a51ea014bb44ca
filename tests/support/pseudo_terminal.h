// A pseudo-terminal for tests that type into a dialog: the test holds the master side,
// the code under test opens the slave by its path.
#pragma once

#include <string>

class PseudoTerminal {
  public:
    PseudoTerminal();  // check Ok() before use
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool Ok() const { return master_ >= 0; }
    const std::string& SlavePath() const { return slavePath_; }
    int Slave() const { return slave_; }

    void Type(const std::string& keys);
    // Reads output until it holds `text` at or after offset `from` (true) or a few
    // seconds pass (false). Everything read so far stays in Output().
    bool WaitFor(const std::string& text, size_t from = 0);
    const std::string& Output() const { return output_; }
    // Closing the master side ends the slave's input.
    void CloseMaster();
    // Whether the slave side is back to echoing, line-edited input.
    bool Cooked() const;

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string output_;
};
