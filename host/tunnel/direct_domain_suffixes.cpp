#include "host/tunnel/proxy_core_config.h"

namespace quorvane::tunnel {

const std::array<std::string_view, 62> DirectDomainSuffixes = {
    "cn",
    // search and portals
    "baidu.com",
    "bdstatic.com",
    "sogou.com",
    "so.com",
    "sina.com.cn",
    "sohu.com",
    "163.com",
    "126.net",
    "ifeng.com",
    // messaging and social
    "qq.com",
    "gtimg.com",
    "wechat.com",
    "tencent.com",
    "weibo.com",
    "zhihu.com",
    "douban.com",
    "xiaohongshu.com",
    // e-commerce and payments
    "taobao.com",
    "tmall.com",
    "alipay.com",
    "alicdn.com",
    "jd.com",
    "360buyimg.com",
    "pinduoduo.com",
    "meituan.com",
    "dianping.com",
    "ctrip.com",
    // video and short video
    "bilibili.com",
    "hdslb.com",
    "douyin.com",
    "kuaishou.com",
    "iqiyi.com",
    "youku.com",
    "toutiao.com",
    "bytedance.com",
    // news
    "xinhuanet.com",
    "people.com.cn",
    "cctv.com",
    // maps
    "amap.com",
    "autonavi.com",
    // device makers
    "xiaomi.com",
    "mi.com",
    "huawei.com",
    "vivo.com.cn",
    "oppo.com",
    // cloud providers and their content-delivery networks
    "aliyun.com",
    "aliyuncs.com",
    "qcloud.com",
    "myqcloud.com",
    "huaweicloud.com",
    "qiniucdn.com",
    "bcebos.com",
    "chinanetcenter.com",
    // developer sites
    "csdn.net",
    "gitee.com",
    "cnblogs.com",
    "oschina.net",
    // public services
    "12306.cn",
    "gov.cn",
    "edu.cn",
    "chinamobile.com",
};

}  // namespace quorvane::tunnel
