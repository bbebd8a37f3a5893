select
    n.clie,
    c.nome,
    coalesce(sum(d.valor*-1),0) as saldo
from
    desdobravd d
    inner join (cadnot n inner join cadcli c on n.clie = c.numero) on d.controle = n.controle and d.desdobravd_ic = n.cadnot_ic
where
    n.data >= '09.01.2022' and d.tipo = 'VL'
    and c.vendedor like :VEND
group by
    1,2
having
    coalesce(sum(d.valor*-1),0) <> 0