#include "net/transfer_pool.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "net/transfer.h"

namespace zelkor {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The longest wait for network activity before the stop flag, the
// slow-transfer checks and the pool's timers are looked at again.
constexpr auto kPollInterval = 50ms;

// One page the crawl will ask for.
struct Page {
  explicit Page(PageRequest Asked) : Request(std::move(Asked)) {}
  enum class Stage { Waiting, Running, Done };
  PageRequest Request;
  Stage At = Stage::Waiting;
  FetchResult Result;             // once Done
  int Attempts = 0;               // tries started
  Clock::time_point NotBefore{};  // a retry's earliest start
  Clock::time_point FirstStart{};
  bool Dropped = false;   // the crawl went past it without asking for it
  int64_t Bytes = 0;      // the memory its body takes, in flight or done (under BudgetMutex)
  int64_t WireBytes = 0;  // of every try so far
  int64_t DecodedBytes = 0;
};

}  // namespace

struct TransferPool::State {
  FetchOptions Options;
  size_t Jobs = 1;
  std::function<bool()> StopRequested;
  // libcurl, once it is opened (always so when Multi is there): looked up
  // once, not at every step of the loop.
  const CurlLibrary* Lib = nullptr;
  MultiHandle Multi;
  ShareHandle Share;
  // Why Multi or Share is missing: every page fails with it.
  std::string SetUpFailure = "curl_multi_init failed";

  // The driver's own (the crawl's thread with one transfer, else the pool's
  // thread): transfer i carries Running[i].
  std::vector<std::unique_ptr<Transfer>> Transfers;
  std::vector<std::shared_ptr<Page>> Running;
  Clock::time_point LastStart{};
  Clock::time_point LastEnd{};
  // The pacing: at least Floor (--wait, raised by RaiseWait), and with
  // AutoWait whatever the responses' times make of it since.
  std::chrono::milliseconds Floor{0};
  std::chrono::milliseconds Paced{0};
  // What the transfers did (under Mutex); the connections numbered by the
  // local port each was seen on first.
  TransferTally Tally;
  std::map<long, int64_t> Connections;
  std::vector<std::string> Protocols;  // in the order first seen

  std::mutex Mutex;
  std::condition_variable Changed;
  // Pages announced or asked for and not yet taken, in the crawl's order.
  std::deque<std::shared_ptr<Page>> Pages;
  bool Shutdown = false;
  bool Stopped = false;  // a stop request was seen: nothing more is fetched
  std::thread Thread;

  // The memory budget of the bodies, shared by every transfer (with more
  // than one): the page the crawl takes next may always grow to the page
  // size limit; the pages after it, done or in flight, and the page last
  // handed to the crawl (until it asks for another) share one more limit's
  // worth, and a transfer that would pass it is paused. So the bodies held
  // stay within twice the limit whatever the number of transfers; only a
  // page asked for that was never announced can add a third.
  std::mutex BudgetMutex;
  int64_t Held = 0;   // every page's Bytes, and Taken
  int64_t Taken = 0;  // the body last handed to the crawl
  int64_t MostHeld = 0;
  int64_t Pauses = 0;
  const Page* Front = nullptr;  // the page the crawl takes next

  bool Ahead() const { return Jobs > 1; }
  bool StopAsked() const { return StopRequested && StopRequested(); }
  void Wake() {
    if (Ahead() && Multi) (void)Lib->MultiWakeup(Multi.get());
  }
  void Step(std::unique_lock<std::mutex>& Lock);
  Clock::duration StartWhatMay();
  void End(size_t I, CURLcode Code);
  void Count(const Transfer& T, FetchResult& Result);
  size_t ConnectionsNumbered = 0;

  // Budget bookkeeping. MayTake runs on the driver inside libcurl; the others
  // with Mutex held.
  bool MayTake(size_t I, int64_t Bytes);
  bool Fits(const Page* P, int64_t Bytes) const;  // BudgetMutex held
  void FrontChanged();
  void Recount(Page& P, int64_t Bytes);
  void ResumeWhatFits(Clock::time_point Now);
};

bool TransferPool::State::Fits(const Page* P, int64_t Bytes) const {
  const int64_t Limit = Options.MaxPageSize;
  // Written so that no sum passes int64_t even with a limit near its end.
  if (P == Front) return Taken == 0 || Held + Bytes - Limit <= Limit;
  return Held - (Front ? Front->Bytes : 0) + Bytes <= Limit;
}

bool TransferPool::State::MayTake(size_t I, int64_t Bytes) {
  Page* const P = Running[I].get();
  std::lock_guard lock(BudgetMutex);
  if (!Fits(P, Bytes)) {
    ++Pauses;
    return false;
  }
  P->Bytes += Bytes;
  Held += Bytes;
  MostHeld = std::max(MostHeld, Held);
  return true;
}

void TransferPool::State::FrontChanged() {
  std::lock_guard lock(BudgetMutex);
  Front = Pages.empty() ? nullptr : Pages.front().get();
}

// P's body is now Bytes long (0: let go).
void TransferPool::State::Recount(Page& P, int64_t Bytes) {
  std::lock_guard lock(BudgetMutex);
  Held += Bytes - P.Bytes;
  P.Bytes = Bytes;
  MostHeld = std::max(MostHeld, Held);
}

// Paused transfers go on as room comes free. Called on the driver, without
// Mutex: libcurl may hand on the held-back bytes (to MayTake) at once.
void TransferPool::State::ResumeWhatFits(Clock::time_point Now) {
  for (size_t i = 0; i < Jobs; ++i) {
    if (!Running[i] || !Transfers[i]->Paused()) continue;
    bool Room;
    {
      std::lock_guard lock(BudgetMutex);
      Room = Fits(Running[i].get(), Transfers[i]->Offered());
    }
    if (Room) Transfers[i]->Resume(Now);
  }
}

TransferPool::TransferPool(FetchOptions Options, int Jobs, std::function<bool()> StopRequested)
    : State_(std::make_unique<State>()) {
  State& S = *State_;
  S.Options = std::move(Options);
  S.Jobs = static_cast<size_t>(std::max(Jobs, 1));
  S.StopRequested = std::move(StopRequested);
  S.Floor = S.Paced = S.Options.Wait;
  S.Transfers.resize(S.Jobs);
  S.Running.resize(S.Jobs);
  try {
    S.Lib = &InitCurlOnce();
    S.Multi.reset(S.Lib->MultiInit());
    S.Share.reset(S.Lib->ShareInit());
  } catch (const WinException& E) {
    S.SetUpFailure = E.SystemText;
  }
  if (!S.Multi || !S.Share) return;  // every page then fails as a set-up failure
  (void)S.Lib->ShareSetopt(S.Share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  (void)S.Lib->ShareSetopt(S.Share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  (void)S.Lib->ShareSetopt(S.Share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  // libcurl keeps four connections per transfer by default, as many as are
  // in flight once a transfer ends: a pause between subjects would close all
  // but four of them.
  (void)S.Lib->MultiSetopt(S.Multi.get(), CURLMOPT_MAXCONNECTS,
                           static_cast<long>(std::max<size_t>(S.Jobs, 4)));
  if (!S.Ahead()) return;
  (void)S.Lib->MultiSetopt(S.Multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(S.Jobs));
  (void)S.Lib->MultiSetopt(S.Multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(S.Jobs));
  S.Thread = std::thread([&S] {
    std::unique_lock lock(S.Mutex);
    while (!S.Shutdown) S.Step(lock);
  });
}

TransferPool::~TransferPool() {
  State& S = *State_;
  {
    std::lock_guard lock(S.Mutex);
    S.Shutdown = true;
  }
  S.Wake();
  if (S.Thread.joinable()) S.Thread.join();
  std::lock_guard lock(S.Mutex);
  S.Stopped = true;
  for (size_t i = 0; i < S.Jobs; ++i)
    if (S.Running[i]) S.End(i, CURLE_ABORTED_BY_CALLBACK);
  // The easy handles go before the share they use, and the share before the multi handle.
  S.Transfers.clear();
  S.Share.reset();
}

bool TransferPool::FetchesAhead() const {
  return State_->Ahead();
}

TransferTally TransferPool::Tally() const {
  State& S = *State_;
  std::lock_guard lock(S.Mutex);
  TransferTally Tally = S.Tally;
  for (const std::string& Protocol : S.Protocols)
    Tally.Protocols += (Tally.Protocols.empty() ? "" : ", ") + Protocol;
  Tally.Wait = S.Paced;
  return Tally;
}

TransferPool::Budget TransferPool::MemoryBudget() const {
  State& S = *State_;
  std::lock_guard lock(S.BudgetMutex);
  return {S.Held, S.MostHeld, S.Pauses};
}

void TransferPool::RaiseWait(std::chrono::milliseconds Wait) {
  State& S = *State_;
  {
    std::lock_guard lock(S.Mutex);
    S.Floor = std::max(S.Floor, Wait);
    S.Paced = std::max(S.Paced, S.Floor);
  }
  S.Wake();
}

void TransferPool::Announce(const std::vector<PageRequest>& Requests) {
  State& S = *State_;
  if (!S.Ahead()) return;
  {
    std::lock_guard lock(S.Mutex);
    for (const PageRequest& Request : Requests) S.Pages.push_back(std::make_shared<Page>(Request));
    S.FrontChanged();
  }
  S.Wake();
}

FetchResult TransferPool::Fetch(const PageRequest& Request) {
  State& S = *State_;
  if (!S.Multi || !S.Share) return ReportWinException(ReadFailure(CURLE_FAILED_INIT, S.SetUpFailure));
  std::unique_lock lock(S.Mutex);
  if (S.Stopped || S.StopAsked()) return FetchResult::StoppedByRequest();
  {
    // The crawl is done with the page it took last.
    std::lock_guard budget(S.BudgetMutex);
    S.Held -= S.Taken;
    S.Taken = 0;
  }
  // Pages announced before this one that the crawl did not ask for are
  // dropped; a request never announced is fetched first of all.
  const auto found = std::find_if(S.Pages.begin(), S.Pages.end(), [&Request](const std::shared_ptr<Page>& P) {
    return P->Request == Request;
  });
  if (found == S.Pages.end()) {
    S.Pages.push_front(std::make_shared<Page>(Request));
  } else {
    for (auto it = S.Pages.begin(); it != found; ++it) {
      (*it)->Dropped = true;
      // One in flight lets its bytes go when its transfer ends.
      if ((*it)->At != Page::Stage::Running) S.Recount(**it, 0);
    }
    {
      // The front moves before the pages are let go: MayTake may be reading it.
      std::lock_guard budget(S.BudgetMutex);
      S.Front = found->get();
    }
    S.Pages.erase(S.Pages.begin(), found);
  }
  S.FrontChanged();
  const std::shared_ptr<Page> wanted = S.Pages.front();
  if (S.Ahead()) {
    lock.unlock();
    S.Wake();
    lock.lock();
  }
  while (wanted->At != Page::Stage::Done && !S.Stopped) {
    if (!S.Ahead()) {
      S.Step(lock);
      continue;
    }
    // The pool's thread looks at the stop flag too; this only makes sure a
    // stop is seen here even while that thread is busy.
    if (S.StopAsked()) break;
    S.Changed.wait_for(lock, kPollInterval);
  }
  if (wanted->At != Page::Stage::Done) return FetchResult::StoppedByRequest();
  FetchResult Result = std::move(wanted->Result);
  S.Recount(*wanted, 0);
  {
    std::lock_guard budget(S.BudgetMutex);
    S.Taken = static_cast<int64_t>(Result.Body.size());
    S.Held += S.Taken;
    S.MostHeld = std::max(S.MostHeld, S.Held);
  }
  S.Pages.pop_front();
  S.FrontChanged();
  lock.unlock();
  S.Wake();  // room for one more transfer ahead
  return Result;
}

// One round of the driver, entered and left with Lock held: aborts what must
// go, starts what may start, lets libcurl work, ends what ended, and waits for
// network activity when nothing did.
void TransferPool::State::Step(std::unique_lock<std::mutex>& Lock) {
  if (!Stopped && StopAsked()) {
    Stopped = true;
    Changed.notify_all();
  }
  for (size_t i = 0; i < Jobs; ++i)
    if (Running[i] && (Stopped || Running[i]->Dropped)) End(i, CURLE_ABORTED_BY_CALLBACK);
  if (Stopped && !Ahead()) return;  // the crawl, driving, goes to its ending
  const Clock::duration nap = StartWhatMay();
  Lock.unlock();

  if (Ahead()) ResumeWhatFits(Clock::now());
  CURLM* const M = Multi.get();
  int stillRunning = 0;
  const CURLMcode performed = Lib->MultiPerform(M, &stillRunning);
  std::vector<std::pair<size_t, CURLcode>> ended;
  int queued = 0;
  while (CURLMsg* Message = Lib->MultiInfoRead(M, &queued)) {
    if (Message->msg != CURLMSG_DONE) continue;
    for (size_t i = 0; i < Jobs; ++i)
      if (Running[i] && Transfers[i]->Easy() == Message->easy_handle)
        ended.emplace_back(i, Message->data.result);
  }
  const Clock::time_point now = Clock::now();
  for (size_t i = 0; i < Jobs; ++i) {
    if (!Running[i] || std::any_of(ended.begin(), ended.end(), [i](const auto& E) { return E.first == i; }))
      continue;
    if (performed != CURLM_OK) {
      ended.emplace_back(i, CURLE_RECV_ERROR);
    } else if (!Transfers[i]->KeepGoing(now)) {
      ended.emplace_back(i, CURLE_OPERATION_TIMEDOUT);
    }
  }

  Lock.lock();
  for (const auto& [i, Code] : ended) End(i, Code);
  if (!ended.empty() || Shutdown) return;  // the next ones start at once
  Lock.unlock();
  const auto napMs = std::chrono::ceil<std::chrono::milliseconds>(nap).count();
  (void)Lib->MultiPoll(M, nullptr, 0, static_cast<int>(std::max<int64_t>(napMs, 1)), nullptr);
  Lock.lock();
}

// Starts pages among the first 2 x Jobs not yet taken (the asked-for one only,
// with one transfer), as transfers come free and as retry delays and pacing
// allow. Returns how long the driver may wait before something may start.
Clock::duration TransferPool::State::StartWhatMay() {
  Clock::duration nap = kPollInterval;
  const size_t window = Stopped ? 0 : std::min(Pages.size(), Ahead() ? 2 * Jobs : 1);
  for (size_t k = 0; k < window; ++k) {
    const std::shared_ptr<Page>& P = Pages[k];
    if (P->At != Page::Stage::Waiting) continue;
    const auto slot = std::find(Running.begin(), Running.end(), nullptr);
    if (slot == Running.end()) break;
    const size_t i = static_cast<size_t>(slot - Running.begin());
    const Clock::time_point now = Clock::now();
    if (P->NotBefore > now) {
      nap = std::min<Clock::duration>(nap, P->NotBefore - now);
      continue;
    }
    const Clock::time_point paced = (Ahead() ? LastStart : LastEnd) + Paced;
    if (Paced > Clock::duration::zero() && LastStart != Clock::time_point{} && paced > now) {
      nap = std::min<Clock::duration>(nap, paced - now);
      break;
    }
    try {
      if (!Transfers[i]) {
        Transfers[i] = std::make_unique<Transfer>(Options, Share.get());
        if (Ahead()) Transfers[i]->SetGate([this, i](int64_t Bytes) { return MayTake(i, Bytes); });
      }
      Transfers[i]->Prepare(P->Request.URL, P->Request.IfNoneMatch, P->Request.IfModifiedSince);
      // Over HTTPS the transfers wait for the first connection and share it
      // when the server speaks HTTP/2. Not over plain HTTP: there a server
      // that closes each connection would take the pages one by one.
      Transfers[i]->WaitForMultiplex(Ahead() && P->Request.URL.compare(0, 8, "https://") == 0);
      if (const CURLMcode Code = Lib->MultiAddHandle(Multi.get(), Transfers[i]->Easy()); Code != CURLM_OK)
        throw ReadFailure(CURLE_FAILED_INIT, Lib->MultiStrerror(Code));
    } catch (const WinException& E) {
      P->Result = ReportWinException(E);
      P->Result.Attempts = P->Attempts + 1;
      P->At = Page::Stage::Done;
      Changed.notify_all();
      continue;
    }
    P->At = Page::Stage::Running;
    if (++P->Attempts == 1) P->FirstStart = now;
    Running[i] = P;
    LastStart = now;
  }
  return nap;
}

// Adds the try just ended to the tally, numbers its connection, and lets the
// adaptive wait follow its response time. Mutex held.
void TransferPool::State::Count(const Transfer& T, FetchResult& Result) {
  Tally.WireBytes += Result.WireBytes;
  Tally.DecodedBytes += Result.DecodedBytes;
  Tally.ConnectionsOpened += T.NewConnections();
  if (T.LocalPort() != 0) {
    // Transfers that share a connection may end before the one that opened
    // it: the local port names the connection, whichever ends first.
    auto [Known, New] = Connections.try_emplace(T.LocalPort(), 0);
    if (New) Known->second = static_cast<int64_t>(++ConnectionsNumbered);
    Result.Connection = Known->second;
  }
  if (!Result.Protocol.empty() &&
      std::find(Protocols.begin(), Protocols.end(), Result.Protocol) == Protocols.end())
    Protocols.push_back(Result.Protocol);
  if (Options.AutoWait)
    Paced = AutoWaitNext(Paced, T.FirstByte(), Result.Failed ? 0 : Result.Status, static_cast<int>(Jobs),
                         Floor, Options.AutoWaitMax);
}

// Every transfer ends here, with Lock held: libcurl's result becomes the
// page's, or the page waits for another try as the retry policy says. A page
// dropped or stopped is let go.
void TransferPool::State::End(size_t I, CURLcode Code) {
  Transfer& T = *Transfers[I];
  (void)Lib->MultiRemoveHandle(Multi.get(), T.Easy());
  FetchResult Result = T.Finish(Code);
  const std::shared_ptr<Page> P = std::move(Running[I]);
  const Clock::time_point now = Clock::now();
  LastEnd = now;
  Count(T, Result);
  if (P->Dropped || Stopped) {
    Recount(*P, 0);
    return;
  }
  P->WireBytes += Result.WireBytes;
  P->DecodedBytes += Result.DecodedBytes;
  if (const auto wait = RetryWait(P->Attempts, Options.Retries, T.LastCode(), Result.Status, T.RetryAfter(),
                                  std::time(nullptr))) {
    Recount(*P, 0);
    P->At = Page::Stage::Waiting;
    P->NotBefore = now + *wait;
    return;
  }
  Result.Attempts = P->Attempts;
  Result.Elapsed = now - P->FirstStart;
  Result.WireBytes = P->WireBytes;
  Result.DecodedBytes = P->DecodedBytes;
  Recount(*P, static_cast<int64_t>(Result.Body.size()));  // an abandoned page keeps none
  P->Result = std::move(Result);
  P->At = Page::Stage::Done;
  Changed.notify_all();
}

}  // namespace zelkor
