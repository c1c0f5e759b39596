#!/usr/bin/env bash
# The format check (clang-format), and the layering: each room of src/
# includes only the rooms below it.
source "$(dirname "$0")/../lib/common.sh"
cd "$root"
find src tests fuzz bench -name '*.cc' -o -name '*.h' | sort |
  xargs clang-format --dry-run --Werror

# platform -> run -> io -> iges -> entities -> app; scan stands on app and
# takes from it only the pipeline and its message texts.
layering_ok=true
check_layer() {  # ROOM FORBIDDEN-ROOMS
  if grep -rn -E "#include \"($2)/" "src/$1"; then
    echo "src/$1 must not include $2" >&2
    layering_ok=false
  fi
}
check_layer platform 'run|io|iges|entities|app|scan|desktop'
check_layer run 'io|iges|entities|app|scan'
check_layer io 'iges|entities|app|scan'
check_layer iges 'entities|app|scan'
check_layer entities 'app|scan'
check_layer app scan
# desktop (the Windows installer's PATH editor and Explorer's verb) stands
# on the platform and takes only the driver's message texts from app.
check_layer desktop 'run|io|iges|entities|scan'
if grep -rn '#include "app/' src/desktop | grep -v '#include "app/messages\.h"'; then
  echo "src/desktop may take only app/messages.h from src/app" >&2
  layering_ok=false
fi
if grep -rn '#include "app/' src/scan |
   grep -v -E '#include "app/(mend|messages)\.h"'; then
  echo "src/scan may take only app/mend.h and app/messages.h from src/app" >&2
  layering_ok=false
fi
# The platform's own files are the only ones that know it.
system='windows|aclapi|io|unistd|fcntl|spawn|signal|dirent|poll|pthread|sched'
if grep -rln -E "#include <($system)\.h>|#include <sys/" src |
   grep -v -E '^src/platform/|_test\.cc$'; then
  echo "only src/platform may include the system's own headers" >&2
  layering_ok=false
fi
$layering_ok
echo "format and layering hold"
