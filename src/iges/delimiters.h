#ifndef SURFMEND_IGES_DELIMITERS_H_
#define SURFMEND_IGES_DELIMITERS_H_

namespace surfmend {

// The two delimiters of free-format parameter data, as global parameters 1
// and 2 give them.
struct Delimiters {
  char paramDelimiter = ',';
  char recordDelimiter = ';';
};

}  // namespace surfmend

#endif  // SURFMEND_IGES_DELIMITERS_H_
