// The clients of --exclude: addresses, ranges of addresses (CIDR, IPv4 and
// IPv6) and host names (exact, or "*.example.com" for a domain and its
// subdomains), given as a comma-separated list or as "@FILE" with one entry
// a line.
//
// A record's client is matched by the values the record parser makes of its
// first token: each of its address and host fields that reads as an IPv4 or
// IPv6 address is matched as that address, by its value ("2001:db8::1" and
// "2001:0db8:0:0::1" are one; an IPv4-mapped IPv6 address is the IPv4
// address), and any other is matched as a host name, case-insensitively. So
// an anonymised token is matched by the address and the host name it
// carries. Matching reads the list only: one list serves every thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace la::select {

class ClientList {
 public:
  // Adds the entries of `text`: comma-separated entries, each an address, a
  // range, a host name or "@FILE" (a file of entries, one a line, blanks
  // around them and "#" to the line's end ignored). Returns an empty text,
  // or the line that says which entry cannot be used or which file cannot
  // be read; then nothing of `text` is added.
  std::string Add(std::string_view text);

  // How many entries were added.
  size_t size() const { return entries_; }

  // Whether a record with these address and host fields is a listed
  // client's.
  // REQUIRES: each field is a std::string's text (its terminating NUL is
  // read).
  bool Holds(std::string_view address, std::string_view host) const;

 private:
  // An address as IPv6's 128 bits, IPv4 as its IPv4-mapped form.
  using Bits = std::array<uint64_t, 2>;
  // A set of addresses by open addressing in a power of two of slots, at
  // most half of them used: a record's lookup costs a multiplication and
  // mostly one compare, where a node-based set would divide and chase a
  // pointer.
  class BitsSet {
   public:
    void Insert(const Bits& bits);
    bool Contains(const Bits& bits) const;
    template <class Visit>
    void ForEach(Visit visit) const {
      for (size_t i = 0; i < slots_.size(); ++i) {
        if (used_[i]) visit(slots_[i]);
      }
    }

   private:
    size_t Slot(const Bits& bits) const {
      return static_cast<size_t>(((bits[0] ^ bits[1] * 0x9E3779B97F4A7C15ULL) *
                                  0xC2B2AE3D27D4EB4FULL) >>
                                 32) &
             (slots_.size() - 1);
    }
    std::vector<Bits> slots_;
    std::vector<uint8_t> used_;
    size_t size_ = 0;
  };
  // The addresses of each prefix length, masked to it: a single address is
  // a range of 128 bits.
  struct Ranges {
    int prefix = 0;
    BitsSet masked;
  };

  // Adds one entry; returns false when it cannot be used.
  bool AddEntry(std::string_view entry, std::vector<Ranges>& ranges,
                std::unordered_set<std::string>& hosts,
                std::unordered_set<std::string>& domains) const;
  bool HoldsValue(std::string_view value) const;
  // Makes the filter of single IPv4 addresses, when every entry is a
  // single address.
  void MakeSinglesFilter();
  // The filter's bit of a text of 7 to 15 bytes.
  static size_t FilterBit(std::string_view text);
  bool HoldsAddress(const Bits& bits) const;
  bool HoldsHost(std::string_view host) const;

  std::vector<Ranges> ranges_;
  std::unordered_set<std::string> hosts_;    // lower case
  std::unordered_set<std::string> domains_;  // lower case, without "*."
  // When every entry is a single address: a bit for the hash of the text of
  // each IPv4 one (and each IPv4-mapped IPv6 one) as "192.0.2.1" writes it.
  // A record's address whose bit is clear is then no listed client's
  // without being read: an IPv4 address has one such text, and any other
  // text of digits and dots is no address and no host name of the list.
  std::vector<uint64_t> singles_filter_;
  size_t entries_ = 0;
};

}  // namespace la::select
