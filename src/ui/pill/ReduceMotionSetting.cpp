#include "ui/pill/ReduceMotionSetting.h"

namespace tavrin::ui::pill {

ReduceMotionSetting::ReduceMotionSetting(runtime::Executor& main, std::shared_ptr<ReduceMotionSource> source)
    : main_(main), source_(std::move(source)) {
  if (!source_) return;
  reduce_ = source_->current().value_or(false);
  source_->watch([this, main = &main_, alive = std::weak_ptr(alive_)](std::optional<bool> reduce) {
    main->post([this, alive, reduce] {
      if (!alive.lock()) return;
      reduce_ = reduce.value_or(false);
      List::deliver(observers_->snapshot());
    });
  });
}

ReduceMotionSetting::~ReduceMotionSetting() { *alive_ = false; }

}  // namespace tavrin::ui::pill
