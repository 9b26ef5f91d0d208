"""Diagonal Gaussian mixtures fitted by EM, in numpy alone (no second library to install or to
pin): k-means++ seeds, a few k-means rounds, then EM with a variance floor. Deterministic for a
given seed."""

import numpy as np

LOG_2PI = np.log(2.0 * np.pi)


def _log_component_densities(x, means, variances, weights):
    """[n, k] log (weight_k x N(x | mean_k, diag variance_k))."""
    inv = 1.0 / variances                                        # [k, d]
    # sum_d (x - m)^2 / v = x^2 . inv - 2 x . (m inv) + m^2 . inv
    quad = (x * x) @ inv.T - 2.0 * x @ (means * inv).T + np.sum(means * means * inv, axis=1)
    log_norm = -0.5 * (x.shape[1] * LOG_2PI + np.sum(np.log(variances), axis=1))
    return np.log(np.maximum(weights, 1e-300)) + log_norm - 0.5 * quad


def log_likelihood(x, model):
    """Per-row log density of x under model (means, variances, weights)."""
    lp = _log_component_densities(x, *model)
    top = lp.max(axis=1, keepdims=True)
    return (top + np.log(np.exp(lp - top).sum(axis=1, keepdims=True)))[:, 0]


def _kmeans_pp(x, k, rng):
    centres = [x[rng.integers(len(x))]]
    d2 = np.sum((x - centres[0]) ** 2, axis=1)
    for _ in range(1, k):
        total = d2.sum()
        if total <= 0:
            centres.append(x[rng.integers(len(x))])
        else:
            centres.append(x[rng.choice(len(x), p=d2 / total)])
        d2 = np.minimum(d2, np.sum((x - centres[-1]) ** 2, axis=1))
    return np.array(centres)


def fit(x, k, variance_floor, seed=1, iterations=60, tolerance=1e-4):
    """A k-component diagonal mixture of the rows of x: (means [k, d], variances [k, d],
    weights [k]). Fewer rows than 2k give fewer components."""
    x = np.asarray(x, dtype=np.float64)
    k = max(1, min(k, len(x) // 2))
    rng = np.random.default_rng(seed)
    means = _kmeans_pp(x, k, rng)
    for _ in range(5):  # a few k-means rounds make a steadier start than raw seeds
        assign = _chunked_argmin(x, means)
        for j in range(k):
            members = x[assign == j]
            if len(members):
                means[j] = members.mean(axis=0)
    overall = np.maximum(x.var(axis=0), variance_floor)
    variances = np.tile(overall, (k, 1))
    weights = np.full(k, 1.0 / k)

    previous = -np.inf
    for _ in range(iterations):
        lp = _log_component_densities(x, means, variances, weights)
        top = lp.max(axis=1, keepdims=True)
        ll_rows = top[:, 0] + np.log(np.exp(lp - top).sum(axis=1))
        resp = np.exp(lp - ll_rows[:, None])
        nk = resp.sum(axis=0) + 1e-10
        weights = nk / nk.sum()
        means = (resp.T @ x) / nk[:, None]
        variances = np.maximum((resp.T @ (x * x)) / nk[:, None] - means * means, variance_floor)
        ll = ll_rows.mean()
        if ll - previous < tolerance * max(1.0, abs(ll)):
            break
        previous = ll
    # A component that lost all its frames only adds noise to the file.
    keep = weights > 1e-6
    weights = weights[keep] / weights[keep].sum()
    return means[keep], variances[keep], weights


def _chunked_argmin(x, means, chunk=50000):
    out = np.empty(len(x), dtype=np.int64)
    for s in range(0, len(x), chunk):
        part = x[s:s + chunk]
        out[s:s + chunk] = np.argmin(((part[:, None, :] - means[None]) ** 2).sum(axis=2), axis=1)
    return out


def choose_and_fit(train, held, candidates, variance_floor, seed=1):
    """Fits every component count of candidates on train, scores each on held (mean log density)
    and refits the best on train and held together. Returns (model, chosen k, scores)."""
    scores = {}
    for k in candidates:
        if k > len(train) // 20 and k != candidates[0]:
            break  # too few frames for this many components
        model = fit(train, k, variance_floor, seed)
        scores[k] = float(log_likelihood(held, model).mean()) if len(held) else 0.0
    best = max(scores, key=lambda k: scores[k])
    both = np.vstack([train, held]) if len(held) else train
    return fit(both, best, variance_floor, seed), best, scores


def write_gmmtext(path, models):
    """models: [(name, (means, variances, weights))] in the text form the program reads
    (ReadGmmModelsFromTextFile)."""
    lines = ["# Gaussian mixture models, diagonal covariance", "models %d" % len(models)]
    for name, (means, variances, weights) in models:
        lines.append("gmm:%s" % name)
        lines.append("%d" % len(weights))
        lines.append(" ".join("%.17g" % w for w in weights))
        for m, v in zip(means, variances):
            lines.append("%d 0" % len(m))
            lines.append(" ".join("%.17g" % a for a in m))
            lines.append(" ".join("%.17g" % a for a in v))
    with open(path + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    import os
    os.replace(path + ".tmp", path)
