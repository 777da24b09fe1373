#pragma once
// libjpeg reports a fatal error by calling error_exit, which must not return.
// Every codec call here jumps back to its setjmp point with the library's own
// message kept, so that each call (and each thread) answers its own text.
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace qm::pixels {

struct JpegErrorState {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] inline void jpeg_error_jump(j_common_ptr info) {
  auto* state = reinterpret_cast<JpegErrorState*>(info->err);
  (*info->err->format_message)(info, state->message);
  std::longjmp(state->jump, 1);
}

// The error manager for one codec call: libjpeg's defaults with the jump in
// place of exit() and nothing printed to standard error.
inline jpeg_error_mgr* jpeg_error_manager(JpegErrorState& state) {
  jpeg_error_mgr* mgr = jpeg_std_error(&state.mgr);
  mgr->error_exit = jpeg_error_jump;
  mgr->output_message = [](j_common_ptr) {};
  return mgr;
}

}  // namespace qm::pixels
