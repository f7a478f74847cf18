// The page methods of the application service: one entry per method name, each decoding the
// call's JSON arguments strictly (a wrong count or type is the call's error, before the service
// is reached) and encoding the result as JSON with its keys in the records' order.
#ifndef VANTREL_SERVICE_PAGE_METHODS_H_
#define VANTREL_SERVICE_PAGE_METHODS_H_

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "service/app_service.h"

namespace vantrel {

using OrderedPageMethod = std::function<Result<nlohmann::ordered_json>(const nlohmann::json& args)>;

// Every page method of the service, by name.
std::vector<std::pair<std::string, OrderedPageMethod>> AppServicePageMethods(
    std::shared_ptr<AppService> service);

}  // namespace vantrel

#endif  // VANTREL_SERVICE_PAGE_METHODS_H_
