// The floor of a whole run: what a C programmer writes for the same reads
// and writes as testmarlow, through stdio alone (getc, ungetc, toupper,
// strcmp, fwrite), with standard output unbuffered as testmarlow's is. It
// writes "TWO", a line feed and "ACE", reads a rank and a suit name (blanks,
// tabs and line feeds skipped before each, any letter case) and writes them
// back upper-cased.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace {

const char* const ranks[] = {"TWO",  "THREE", "FOUR", "FIVE",  "SIX",  "SEVEN", "EIGHT",
                             "NINE", "TEN",   "JACK", "QUEEN", "KING", "ACE",   nullptr};
const char* const suits[] = {"CLUBS", "DIAMONDS", "HEARTS", "SPADES", nullptr};

bool is_letter(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads one word into `word` (upper-cased) and returns its name in `names`,
// or nullptr.
const char* read_name(const char* const* names, char* word, int size) {
  int c = getc(stdin);
  while (c == ' ' || c == '\t' || c == '\n') c = getc(stdin);
  int length = 0;
  while (is_letter(c) || (c >= '0' && c <= '9') || c == '_') {
    if (length + 1 < size) word[length++] = static_cast<char>(toupper(c));
    c = getc(stdin);
  }
  word[length] = '\0';
  if (c != EOF) ungetc(c, stdin);
  for (; *names != nullptr; ++names) {
    if (strcmp(*names, word) == 0) return *names;
  }
  return nullptr;
}

// Writes `text` to standard output.
void put(const char* text) {
  fwrite(text, 1, strlen(text), stdout);
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  char word[16];
  put("TWO");
  put("\n");
  put("ACE");
  const char* rank = read_name(ranks, word, sizeof word);
  if (rank == nullptr) return put("\n"), fputs("no rank\n", stderr), 1;
  put(rank);
  put("\n");
  const char* suit = read_name(suits, word, sizeof word);
  if (suit == nullptr) return fputs("no suit\n", stderr), 1;
  put(suit);
  put("\n");
  return 0;
}
