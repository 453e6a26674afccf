# Precompiled headers for the window code and its tests. Their files all
# include Qt Widgets, Boost.Thread (through foundation/Thread.h and Mutex.h)
# and much of the standard library, and parsing those once per target instead
# of once per file saves a sixth of each file's compile. The smaller files of
# the other libraries compile faster without: loading the header costs them
# more than it saves. Only system headers go in, so that editing one of our
# own headers still rebuilds exactly the files that include it. On in every
# build, so that a file missing an include of its own fails in all of them.
option(ORVANE_PCH "Precompile the common system headers of the window code and its tests" ON)

set(ORVANE_PCH_HEADERS
  <algorithm> <chrono> <cstdint> <functional> <map> <memory> <mutex> <optional> <string> <vector>
  <boost/chrono.hpp> <boost/thread/condition_variable.hpp> <boost/thread/mutex.hpp>
  <boost/thread/recursive_mutex.hpp> <boost/thread/thread.hpp>
  <QApplication> <QComboBox> <QLabel> <QLineEdit> <QObject> <QPushButton> <QString> <QTimer> <QWidget>)

# orvane_precompile(TARGET [GTEST])
function(orvane_precompile target)
  if(NOT ORVANE_PCH)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 _pch "GTEST" "" "")
  set(_headers ${ORVANE_PCH_HEADERS})
  if(_pch_GTEST)
    list(APPEND _headers <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${_headers})
endfunction()
