/*
 * Measures a complete tuning record in three reported phases under a fixed memory limit, then
 * saves it. The extras are indexed by position among the enabled sizes, so they are measured only
 * after the size phase has finished clearing the mask.
 */
#include "arith/train_run.h"

#include "arith/train_measure.h"
#include "platform/mem_manager.h"
#include "platform/progress.h"

namespace {

// The same limit on every machine; the largest product measured fits in
// it with its transform buffers.
constexpr UIndex TRAIN_MEMORY_LIMIT = 157286400;
constexpr std::uint64_t TRAIN_PHASES = 3;

}  // namespace

int train_run(TrainData* train, const char* base_name) {
  const UIndex previous_limit = mem_set_limit(TRAIN_MEMORY_LIMIT);
  // Starts with every size enabled, because the measurements only clear sizes and never add one.
  train_set_defaults(TRAIN_CUSTOM, train);
  Progress progress;
  progress_begin(&progress, PROGRESS_TRAINING, 1, TRAIN_PHASES, 0);
  train_measure_memops(train);
  progress_end(&progress, PROGRESS_SHOW_DONE);
  progress_begin(&progress, PROGRESS_TRAINING, 2, TRAIN_PHASES, 0);
  train_measure_fft_sizes(train);
  progress_end(&progress, PROGRESS_SHOW_DONE);
  progress_begin(&progress, PROGRESS_TRAINING, 3, TRAIN_PHASES, 0);
  train_measure_fft_extra(train);
  train_measure_crossover(train);
  progress_end(&progress, PROGRESS_SHOW_DONE);
  const int saved = train_save(train, base_name);
  mem_set_limit(previous_limit);
  return saved;
}
