/*
 * Hands out a word range as a sequence of access windows. Creating a walk only records the range;
 * the first mant_walk_next takes a window, each further call exchanges it, and mant_walk_end
 * returns the last one.
 */
#include "arith/mant_walk.h"

namespace {

MantWalk walk_new(MemBlock* block, Index len, Index start, Index from, UIndex flags, bool down) {
  MantWalk w;
  w.block = block;
  w.len = len;
  w.start = start;
  w.pos = from;
  w.left = 0;
  w.window = nullptr;
  w.p = nullptr;
  w.flags = flags;
  w.down = down;
  w.held = false;
  return w;
}

}  // namespace

MantWalk mant_walk_up(MemBlock* block, Index len, Index start, Index from, UIndex flags) {
  return walk_new(block, len, start, from, flags, false);
}

MantWalk mant_walk_down(MemBlock* block, Index len, Index start, Index from, UIndex flags) {
  return walk_new(block, len, start, from, flags, true);
}

Index mant_walk_next(MantWalk* w) {
  // The window taken last stays held when this returns 0, so mant_walk_end is still needed.
  if (w->down ? w->pos <= 0 : w->pos >= w->len) return 0;
  Index span = w->down ? -MP_WINDOW_WORDS : MP_WINDOW_WORDS;
  Index n;
  w->window = w->held ? mem_next_window(w->block, w->window, w->len, w->start, w->pos, span,
                                        w->flags, &n)
                      : mem_access_window(w->block, w->len, w->start, w->pos, span, w->flags, &n);
  w->held = true;
  if (w->flags & MEM_ACCESS_WRITE) w->flags = MEM_ACCESS_WRITE;
  // With windows of 233022 words, a downward walk from position 300000 gets 233022 words, leaving
  // pos at 66978, then the remaining 66978.
  w->pos += w->down ? -n : n;
  w->p = w->down ? w->window + n : w->window;
  w->left = n;
  return n;
}

void mant_walk_end(MantWalk* w) {
  if (w->held) mem_release_words(w->block, w->window);
  w->held = false;
  w->left = 0;
}
